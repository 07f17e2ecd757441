#include "ui/GlassPillButton.h"

#include "ui/Glass.h"
#include "ui/Theme.h"
#include "ui/UiEnvironment.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace brevio {

namespace {

constexpr double pillHeight = 38;

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

QColor mix(const QColor& a, const QColor& b, double u) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * u), float(a.greenF() + (b.greenF() - a.greenF()) * u),
                          float(a.blueF() + (b.blueF() - a.blueF()) * u),
                          float(a.alphaF() + (b.alphaF() - a.alphaF()) * u));
}

}  // namespace

GlassPillButton::GlassPillButton(const QString& title, const GlassPillButtonStyle& style, QWidget* parent)
    : QAbstractButton(parent), m_style(style), m_ticker(this, [this] { return m_hoverMix.isAnimating(); }) {
  setText(title);
  setMouseTracking(true);
  setGraphicsEffect(new ScaleEffect([this] { return currentScale(); }, 1.05, this));
  setPillStyle(style);
}

void GlassPillButton::setPillStyle(const GlassPillButtonStyle& style) {
  m_style = style;
  setSizePolicy(style.fillsWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  updateGeometry();
  update();
}

double GlassPillButton::currentScale() const {
  if (UiEnvironment::reduceMotion(this)) return 1.0;
  return 1 + 0.05 * m_hoverMix.value();
}

QColor GlassPillButton::tintFor(bool hovering) const {
  if (m_style.accent) return withAlpha(*m_style.accent, hovering ? 1.0 : 0.85);
  if (Theme::isDark(this)) return Theme::primaryLabel(this, hovering ? 0.55 : 0.35);
  return QColor::fromRgbF(1, 1, 1, hovering ? 0.85f : 0.35f);
}

QColor GlassPillButton::tint() const { return mix(tintFor(false), tintFor(true), m_hoverMix.value()); }

QColor GlassPillButton::labelColor() const {
  if (m_style.accent || Theme::isDark(this)) return Qt::white;
  return QColor::fromRgbF(0, 0, 0, 0.85f);
}

double GlassPillButton::labelLineHeight() const { return QFontMetricsF(m_style.font).height(); }

QSize GlassPillButton::sizeHint() const {
  const double textWidth = QFontMetricsF(m_style.font).horizontalAdvance(text());
  return QSize(int(std::ceil(textWidth + 2 * 18)), int(pillHeight));
}

QSize GlassPillButton::minimumSizeHint() const { return QSize(int(pillHeight), int(pillHeight)); }

bool GlassPillButton::hitButton(const QPoint& pos) const { return capsulePath(QRectF(rect())).contains(pos); }

void GlassPillButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  m_hovering = true;
  m_hoverMix.animateTo(1, Curve::easeInOut(0.15));
  m_ticker.kick();
}

void GlassPillButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  m_hovering = false;
  m_hoverMix.animateTo(0, Curve::easeInOut(0.15));
  m_ticker.kick();
}

void GlassPillButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (isDown()) painter.setOpacity(0.75);
  const QRectF bounds(rect());
  const QPainterPath shape = capsulePath(bounds);
  if (UiEnvironment::screenshotSolid(this))
    painter.fillPath(shape, m_style.accent ? *m_style.accent : Theme::surface().resolve(this));
  Glass::paintCapsuleFill(painter, bounds, tint(), false);
  paintHairline(painter, capsulePath(bounds.adjusted(0.25, 0.25, -0.25, -0.25)), Theme::ink12().resolve(this));
  painter.setFont(m_style.font);
  painter.setPen(labelColor());
  painter.drawText(bounds.adjusted(18, 0, -18, 0), Qt::AlignCenter | Qt::TextSingleLine, text());
}

}  // namespace brevio
