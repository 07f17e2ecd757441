#include "ui/LibraryButtons.h"

#include <QHBoxLayout>

namespace brevio {

namespace {

QFont semibold(QFont font) {
  font.setWeight(QFont::DemiBold);
  return font;
}

}  // namespace

LibraryPrimaryButton::LibraryPrimaryButton(const QString& title, bool enabled, std::function<void()> action,
                                           QWidget* parent)
    : StyledButton(PrimaryCTAButtonStyle{true, false, false, 16, 0, 38.0, false}, parent) {
  setLabel(ButtonLabel{title, semibold(Theme::system12()), Theme::backdrop(), {}, {}});
  setText(title);
  setEnabled(enabled);
  setDisabledOpacity(0.4);
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

LibrarySecondaryButton::LibrarySecondaryButton(const QString& title, bool enabled, std::function<void()> action,
                                               QWidget* parent)
    : StyledButton(CapsuleButtonStyle{}, parent), m_ticker(this, [this] { return m_fillMix.isAnimating(); }) {
  CapsuleButtonStyle style;
  style.hPadding = 16;
  style.vPadding = 0;
  style.height = 38;
  setButtonStyle(style);
  setLabel(ButtonLabel{title, Theme::system12(), std::nullopt, {}, {}});
  setText(title);
  setEnabled(enabled);
  setDisabledOpacity(0.4);
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
  connect(this, &StyledButton::hoverChanged, this, [this](bool hovering) {
    m_hovered = hovering;
    m_fillMix.animateTo(hovering ? 1.0 : 0.0, Curve::easeInOut(0.15));
    m_ticker.kick();
  });
}

QColor LibrarySecondaryButton::currentFill() const {
  const Appearance appearance = Theme::appearanceOf(this);
  const QColor from = Theme::ink07().resolve(appearance);
  const QColor to = Theme::ink08().resolve(appearance);
  const double u = m_fillMix.value();
  return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * u),
                          float(from.greenF() + (to.greenF() - from.greenF()) * u),
                          float(from.blueF() + (to.blueF() - from.blueF()) * u),
                          float(from.alphaF() + (to.alphaF() - from.alphaF()) * u));
}

QColor LibrarySecondaryButton::capsuleFill(const CapsuleButtonStyle&, Appearance) const { return currentFill(); }

LibraryButtonPair::LibraryButtonPair(const QList<QWidget*>& buttons, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addStretch(1);
  for (QWidget* button : buttons) layout->addWidget(button, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

}  // namespace brevio
