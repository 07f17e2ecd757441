#include "ui/HoverEffect.h"

#include <QPainter>
#include <QRadialGradient>
#include <QWidget>

#include <algorithm>

namespace brevio {

HoverButtonEffect::HoverButtonEffect(QWidget* owner)
    : m_owner(owner), m_ticker(owner, [this] { return m_amount.isAnimating(); }) {}

HoverButtonEffect::~HoverButtonEffect() = default;

void HoverButtonEffect::setOptions(const Options& options) {
  m_options = options;
  hoveringChanged();
  m_owner->update();
}

void HoverButtonEffect::pointerMoved(QPointF position) {
  m_pointer = position;  // never animated: the sheen follows at once
  hoveringChanged();
  m_owner->update();
}

void HoverButtonEffect::pointerLeft() {
  m_pointer.reset();
  hoveringChanged();
  m_owner->update();
}

void HoverButtonEffect::hoveringChanged() {
  const bool hovering = isHovering();
  if (hovering == m_wasHovering) return;
  m_wasHovering = hovering;
  m_amount.animateTo(hovering ? 1.0 : 0.0, Curve::easeOut(m_options.suppressed ? 0.08 : 0.12));
  m_ticker.kick();
}

QColor HoverButtonEffect::tint(Appearance appearance) const {
  return m_options.role == HoverRole::destructive ? Theme::systemRed() : Theme::ink(1).resolve(appearance);
}

QColor HoverButtonEffect::washColor(Appearance appearance) const {
  QColor color = tint(appearance);
  color.setAlphaF(float((m_options.role == HoverRole::destructive ? 0.10 : 0.03) * amount()));
  return color;
}

QColor HoverButtonEffect::sheenColor(Appearance appearance) const {
  if (m_options.invertSheen)
    return appearance == Appearance::dark ? QColor::fromRgbF(0, 0, 0, 0.15f) : QColor::fromRgbF(1, 1, 1, 0.15f);
  QColor color = tint(appearance);
  color.setAlphaF(0.06f);
  return color;
}

void HoverButtonEffect::paintWash(QPainter& painter, const QPainterPath& shape, Appearance appearance) const {
  if (amount() <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(shape, washColor(appearance));
  painter.restore();
}

void HoverButtonEffect::paintSheen(QPainter& painter, const QPainterPath& shape, Appearance appearance) const {
  if (!isHovering() || !m_pointer) return;
  QColor color = sheenColor(appearance);
  color.setAlphaF(color.alphaF() * float(amount()));
  paintPointerGlow(painter, shape, *m_pointer, color);
}

void paintPointerGlow(QPainter& painter, const QPainterPath& shape, QPointF pointer, const QColor& color) {
  const QRectF bounds = shape.boundingRect();
  const double radius = 0.7 * std::max(bounds.width(), bounds.height());
  if (radius <= 0) return;
  QRadialGradient gradient(pointer, radius);
  gradient.setColorAt(0, color);
  QColor clear = color;
  clear.setAlphaF(0);
  gradient.setColorAt(1, clear);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipPath(shape, Qt::IntersectClip);
  painter.fillRect(QRectF(pointer.x() - radius, pointer.y() - radius, 2 * radius, 2 * radius), gradient);
  painter.restore();
}

void paintHoverSurface(QPainter& painter, const QRectF& rect, double cornerRadius, bool active, bool showsHairline,
                       std::optional<QPointF> pointer, Appearance appearance) {
  const QPainterPath shape = roundedPath(rect, cornerRadius);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (active) painter.fillPath(shape, Theme::ink09().resolve(appearance));
  if (pointer) {
    painter.fillPath(shape, Theme::ink(0.03).resolve(appearance));
    paintPointerGlow(painter, shape, *pointer, Theme::ink(0.06).resolve(appearance));
  }
  if ((active || pointer) && showsHairline) {
    painter.setPen(QPen(Theme::ink(0.05).resolve(appearance), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedPath(rect.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius - 0.25));
  }
  painter.restore();
}

ScaleEffect::ScaleEffect(std::function<double()> scale, double maxScale, QObject* parent)
    : QGraphicsEffect(parent), m_scale(std::move(scale)), m_maxScale(maxScale) {}

void ScaleEffect::setMaxScale(double maxScale) {
  if (qFuzzyCompare(maxScale, m_maxScale)) return;
  m_maxScale = maxScale;
  updateBoundingRect();
}

QRectF ScaleEffect::boundingRectFor(const QRectF& rect) const {
  const double grow = std::max(1.0, m_maxScale);
  const QPointF c = rect.center();
  return QRectF(c.x() - rect.width() * grow / 2, c.y() - rect.height() * grow / 2, rect.width() * grow,
                rect.height() * grow);
}

void ScaleEffect::draw(QPainter* painter) {
  const double factor = scale();
  if (qFuzzyCompare(factor, 1.0)) {
    drawSource(painter);
    return;
  }
  QPoint offset;
  const QPixmap content = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
  const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->translate(centre);
  painter->scale(factor, factor);
  painter->translate(-centre);
  painter->drawPixmap(offset, content);
  painter->restore();
}

QPainterPath roundedPath(const QRectF& rect, double radius) {
  QPainterPath path;
  const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
  path.addRoundedRect(rect, r, r);
  return path;
}

QPainterPath capsulePath(const QRectF& rect) { return roundedPath(rect, std::min(rect.width(), rect.height()) / 2); }

}  // namespace brevio
