#include "ui/Glass.h"

#include "ui/HoverEffect.h"
#include "ui/Theme.h"
#include "ui/glass/LiquidGlassSurface.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace brevio {

namespace {

// The translucent pane that stands in for the system's glass material.
void paintGlassPane(QPainter& painter, const QPainterPath& shape, const QColor& tint) {
  const QRectF bounds = shape.boundingRect();
  QColor body = tint;
  body.setAlphaF(std::min(1.0f, tint.alphaF()) * 0.35f);
  painter.fillPath(shape, body);
  QLinearGradient highlight(bounds.topLeft(), bounds.bottomLeft());
  highlight.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.18f));
  highlight.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.04f));
  highlight.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.0f));
  painter.fillPath(shape, highlight);
}

}  // namespace

void paintHairline(QPainter& painter, const QPainterPath& shapeInset, const QColor& color, double width) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color, width));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shapeInset);
  painter.restore();
}

namespace Glass {

void paintBackground(QPainter& painter, const QRectF& rect, double cornerRadius, Appearance appearance, bool solid) {
  const QPainterPath shape = roundedPath(rect, cornerRadius);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (solid)
    painter.fillPath(shape, Theme::surface().resolve(appearance));
  else
    paintGlassPane(painter, shape, Theme::surface().resolve(appearance));
  painter.restore();
}

void paintCapsuleFill(QPainter& painter, const QRectF& rect, const QColor& fill, bool solid) {
  const QPainterPath shape = capsulePath(rect);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (solid) {
    painter.fillPath(shape, fill);
  } else {
    paintGlassPane(painter, shape, fill);
    QColor over = fill;
    over.setAlphaF(fill.alphaF() * 0.85f);
    painter.fillPath(shape, over);
  }
  painter.restore();
}

void paintPrimaryCTACapsule(QPainter& painter, const QRectF& rect, bool glass, Appearance appearance, bool solid) {
  const QColor ink = Theme::ink95().resolve(appearance);
  if (glass) {
    paintCapsuleFill(painter, rect, ink, solid);
  } else {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(capsulePath(rect), ink);
    painter.restore();
  }
  paintHairline(painter, capsulePath(rect.adjusted(0.25, 0.25, -0.25, -0.25)), Theme::ink12().resolve(appearance));
}

void paintLiquidBackground(QPainter& painter, LiquidGlassSurface& glass, const QPainterPath& shape,
                           const LiquidBackground& background, bool solid) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (solid) {
    painter.fillPath(shape, background.solid);
  } else {
    painter.setClipPath(shape, Qt::IntersectClip);
    const bool baked = glass.paint(painter, shape.boundingRect(), background.surface, background.topCornerRadius,
                                   background.bottomCornerRadius);
    painter.fillPath(shape, baked ? background.wash : background.standIn);
  }
  painter.restore();
}

}  // namespace Glass

void paintCardShadow(QPainter& painter, const QRectF& cardRect, double cornerRadius) {
  constexpr int kSteps = 14;
  constexpr double kBlur = 28;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QRectF base = cardRect.translated(0, 12);
  // Rings from the outside in, each adding a little darkness, approximate a
  // gaussian falloff that reaches 35 % under the card.
  for (int i = 0; i < kSteps; ++i) {
    const double spread = kBlur * (1.0 - double(i) / kSteps) * 0.5;
    painter.setBrush(QColor(0, 0, 0, int(0.35 * 255 / kSteps)));
    painter.drawRoundedRect(base.adjusted(-spread, -spread, spread, spread), cornerRadius + spread,
                            cornerRadius + spread);
  }
  painter.restore();
}

void paintSheetCard(QPainter& painter, const QWidget& card) {
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(card.rect()).adjusted(1, 1, -1, -1);
  const Appearance appearance = Theme::appearanceOf(&card);
  Glass::paintBackground(painter, box, 18, appearance, true);
  QPainterPath edge;
  edge.addRoundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), 18, 18);
  paintHairline(painter, edge, Theme::ink12().resolve(appearance));
}

}  // namespace brevio
