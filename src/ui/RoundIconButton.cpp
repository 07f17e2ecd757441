#include "ui/RoundIconButton.h"

#include "ui/InstantTip.h"

namespace brevio {

ButtonLabel iconLabel(AppIcon icon, double size, std::function<QColor()> color, IconMotionVariant motion) {
  ButtonLabel label;
  label.glyphSize = QSizeF(size, size);
  label.icon = [icon] { return icon; };
  label.iconMotion = motion;
  label.iconColor = std::move(color);
  return label;
}

RoundIconButton::RoundIconButton(const RoundIconButtonOptions& options, const QString& label,
                                 std::function<void()> action, const ButtonLabel& glyph, QWidget* parent)
    : StyledButton(RoundIconButtonStyle{}, parent), m_action(std::move(action)) {
  setLabel(glyph);
  setAccessibleName(label);
  setCursor(Qt::ArrowCursor);
  setOptions(options);
  connect(this, &QAbstractButton::clicked, this, &RoundIconButton::handleClick);
}

void RoundIconButton::setOptions(const RoundIconButtonOptions& options) {
  m_options = options;
  setButtonStyle(RoundIconButtonStyle{options.size, options.fill, options.hairline, options.glass, options.role, true,
                                      1.05, options.motionOnHover, options.motionHeld});
  instantTip(this, options.tip.value_or(QString()), 0);
  setToolTip(options.help.value_or(QString()));
}

void RoundIconButton::handleClick() {
  if (m_options.motionOnTap) {
    ++m_taps;
    triggerIconMotion(m_taps);
    Q_EMIT motionTriggered(m_taps);
  }
  if (m_action) m_action();
}

}  // namespace brevio
