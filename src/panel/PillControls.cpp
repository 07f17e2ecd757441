#include "panel/PillControls.h"

#include "ui/CrispText.h"
#include "ui/Icon.h"
#include "ui/Theme.h"

#include <QPainter>

namespace brevio {

namespace {

constexpr double glyphSize = 14;
constexpr double trailingSize = 12;
constexpr double spacing = 4;

CrispTextLayout labelText(const QString& text) { return layoutCrispText(text, 12, QFont::DemiBold, false); }

}  // namespace

QSizeF PillLabel::size() const {
  const QSize text = labelText(label).frame();
  double width = glyphSize + spacing + text.width();
  if (trailing) width += spacing + trailingSize;
  return QSizeF(width, std::max<double>(glyphSize, text.height()));
}

void PillLabel::paint(QPainter& painter, const QRectF& rect) const {
  const CrispTextLayout text = labelText(label);
  const double midY = rect.center().y();
  double x = rect.left();
  paintIcon(painter, QRectF(x, midY - glyphSize / 2, glyphSize, glyphSize), icon, tint);
  x += glyphSize + spacing;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(x, midY - text.frame().height() / 2.0);
  painter.fillPath(text.path, ink);
  painter.restore();
  x += text.frame().width();
  if (trailing) {
    QColor faded = ink;
    faded.setAlphaF(ink.alphaF() * 0.55f);
    paintIcon(painter, QRectF(x + spacing, midY - trailingSize / 2, trailingSize, trailingSize), *trailing, faded);
  }
}

PillButton::PillButton(AppIcon icon, const QString& label, const QColor& tint, bool selected,
                       std::function<void()> action, QWidget* parent)
    : StyledButton(CapsuleButtonStyle{}, parent), m_icon(icon), m_text(label), m_tint(tint), m_selected(!selected) {
  setAccessibleName(label);
  connect(this, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
    setChecked(m_selected);  // a click runs the action; only the caller changes the selection
    if (action) action();
  });
  setCheckable(true);
  setSelected(selected);
}

void PillButton::setSelected(bool selected) {
  if (selected == m_selected) return;
  m_selected = selected;
  CapsuleButtonStyle style;
  style.fill = Theme::ink(selected ? 0.95 : 0.08);
  style.stroke = Theme::ink(0.12);
  style.hPadding = 10;
  style.vPadding = 4;
  style.flatten = true;
  style.scale = 1.05;
  setButtonStyle(style);
  setChecked(selected);  // the selected trait for accessibility
  ButtonLabel label;
  label.text = m_text;
  label.glyphSize = currentLabel().size();
  label.glyph = [this](QPainter& painter, const QRectF& rect) { currentLabel().paint(painter, rect); };
  setLabel(label);
}

PillLabel PillButton::currentLabel() const {
  if (m_selected) {
    const QColor contrast = Theme::isDark(this) ? QColor(Qt::black) : QColor(Qt::white);
    return PillLabel{m_icon, m_text, contrast, contrast, std::nullopt};
  }
  return PillLabel{m_icon, m_text, m_tint, Theme::primaryLabel(this), std::nullopt};
}

PillDismissButton::PillDismissButton(bool onDark, std::function<void()> action, QWidget* parent)
    : RoundIconButton(RoundIconButtonOptions{}, QStringLiteral("Dismiss"), std::move(action), ButtonLabel{}, parent),
      m_onDark(onDark) {
  RoundIconButtonOptions options;
  options.size = 22;
  options.fill = onDark ? DynamicColor{QColor::fromRgbF(1, 1, 1, 0.08f), QColor::fromRgbF(1, 1, 1, 0.08f)}
                        : Theme::ink(0.08);
  setOptions(options);
  setGlyph(iconLabel(AppIcon::x, 12, [this] { return glyphColor(); }));
  connect(this, &StyledButton::hoverChanged, this, [this](bool hovering) {
    m_hover = hovering;
    update();
  });
}

QColor PillDismissButton::glyphColor() const {
  if (m_onDark) return QColor::fromRgbF(1, 1, 1, m_hover ? 0.9f : 0.5f);
  return Theme::primaryLabel(this, m_hover ? 0.85 : 0.45);
}

}  // namespace brevio
