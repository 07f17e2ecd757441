#include "dictation/pill/PillTransitionStage.h"

#include "ui/Icon.h"
#include "ui/IconVector.h"
#include "ui/Theme.h"

#include <QLinearGradient>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr double growBy = 6;
constexpr double scopeCanvasWidth = 89;
constexpr double scopeBoxWidth = 64;

double unit(double value) { return std::isnan(value) ? 1 : std::clamp(value, 0.0, 1.0); }

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(std::clamp(opacity, 0.0, 1.0))); }

QColor mixed(const QColor& from, const QColor& to, double amount) {
  return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                          float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                          float(from.blueF() + (to.blueF() - from.blueF()) * amount),
                          float(from.alphaF() + (to.alphaF() - from.alphaF()) * amount));
}

QPainterPath capsulePath(const QRectF& box) {
  QPainterPath path;
  path.addRoundedRect(box, box.height() / 2, box.height() / 2);
  return path;
}

// The share of the dark body over glass: the desktop picture's colour shows
// through, its detail does not.
constexpr float kBodyOverGlass = 0.55f;

void paintBody(QPainter& painter, const QRectF& box, const DictationHUDStyle& style, bool overGlass) {
  const DictationHUDStyle::Colors& c = style.colors;
  const DictationHUDStyle::Geometry& g = style.geometry;
  const QPainterPath capsule = capsulePath(box);
  const double grey = c.capsuleWhite;
  painter.fillPath(capsule, QColor::fromRgbF(float(grey), float(grey), float(grey), overGlass ? kBodyOverGlass : 1.0f));
  // The rim, and over it a crown whose light fades from the top edge down.
  const double inset = g.rimWidth / 2;
  painter.strokePath(capsulePath(box.adjusted(inset, inset, -inset, -inset)), QPen(white(c.rimOpacity), g.rimWidth));
  QLinearGradient crown(box.topLeft(), box.bottomLeft());
  crown.setColorAt(0, white(c.crownOpacity * 2));
  crown.setColorAt(0.5, white(0));
  const double crownInset = g.crownWidth / 2;
  painter.strokePath(capsulePath(box.adjusted(crownInset, crownInset, -crownInset, -crownInset)),
                     QPen(QBrush(crown), g.crownWidth));
}

void paintScope(QPainter& painter, const QPointF& centre, const PillFrame& frame) {
  if (!frame.scope || frame.scopeOpacity <= 0) return;
  painter.save();
  painter.setOpacity(painter.opacity() * std::clamp(frame.scopeOpacity, 0.0, 1.0));
  const QPointF canvas(centre.x() + frame.scopeX - scopeCanvasWidth / 2, centre.y() - 17.5);
  painter.translate(canvas);
  painter.setPen(Qt::NoPen);
  for (const PillWeave::DotPath& dots : PillWeave::dotPaths(frame.scope->figures, frame.scope->fade))
    painter.fillPath(dots.first, white(dots.second));
  if (frame.scope->sweep) {
    painter.translate((scopeCanvasWidth - scopeBoxWidth) / 2, 0);
    for (const SweepDot& dot : PillScope::sweepDots(*frame.scope->sweep, 29.5, 1)) {
      painter.setBrush(white(dot.opacity));
      painter.drawEllipse(dot.bounds);
    }
  }
  painter.restore();
}

constexpr double kHoverScale = 1.05;

// The hovered button's sheen: a light wash over a dark button, a dark one
// over a light button.
void paintSheen(QPainter& painter, double radius, bool onLight) {
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(onLight ? QColor::fromRgbF(0, 0, 0, 0.10f) : QColor::fromRgbF(1, 1, 1, 0.14f));
  painter.drawEllipse(QPointF(0, 0), radius, radius);
  painter.restore();
}

void paintDot(QPainter& painter, const QPointF& centre, const PillFrame& frame, const DictationHUDStyle& style,
              bool hovered) {
  const double presence = std::clamp(frame.dotPresence, 0.0, 1.0);
  if (presence <= 0.001) return;
  const DictationHUDStyle::Geometry& g = style.geometry;
  const DictationHUDStyle::Colors& c = style.colors;
  const PillDotLook look = pillDotLook(frame, style);
  const double button = unit(frame.dotButton);
  const double tint = unit(frame.dotTint);
  painter.save();
  painter.translate(centre.x() + frame.dotX, centre.y());
  const double grow = 1 + (1 - presence) * (-growBy / std::max(1.0, g.latchedButtonSize));
  const double hover = hovered && button > 0.5 ? kHoverScale : 1.0;
  painter.scale(grow * hover, grow * hover);
  painter.setOpacity(painter.opacity() * presence);
  painter.setPen(Qt::NoPen);
  if (button > 0.001) {
    painter.setBrush(white(c.buttonFillOpacity * button));
    painter.drawEllipse(QPointF(0, 0), g.latchedButtonSize / 2, g.latchedButtonSize / 2);
    if (hover > 1) paintSheen(painter, g.latchedButtonSize / 2, false);
  }
  if (look.dotAmount > 0.001) {
    const double scale = 0.25 + 0.75 * look.dotAmount;
    const double dotRadius = look.diameter / 4;
    const double buttonRadius = (g.latchedButtonSize - c.buttonStrokeWidth) / 2;
    const double r = dotRadius + (buttonRadius - dotRadius) * button;
    const double lineWidth = look.diameter / 2 + (c.buttonStrokeWidth - look.diameter / 2) * button;
    QColor ink = look.color;
    ink.setAlphaF(float(ink.alphaF() * look.dotAmount));
    painter.setPen(QPen(ink, lineWidth * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(0, 0), r * scale, r * scale);
    painter.setPen(Qt::NoPen);
    const double check = frame.dotCheck >= 1 ? 0 : 1 - unit(frame.dotCheck);
    const double face = look.dotAmount * (1 - tint) * (1 - button) * check;
    if (face > 0.001) {
      QColor halo = c.halo();
      halo.setAlphaF(float(halo.alphaF() * face));
      painter.setBrush(halo);
      const double haloRadius = g.recordHaloSize / 2 * scale * look.diameter / g.recordDotSize;
      painter.drawEllipse(QPointF(0, 0), haloRadius, haloRadius);
      QColor red = c.record();
      red.setAlphaF(float(face));
      painter.setBrush(red);
      painter.drawEllipse(QPointF(0, 0), look.diameter / 2 * scale, look.diameter / 2 * scale);
    }
  }
  if (look.glyph != PillDotLook::Glyph::none && look.glyphAmount > 0.001) {
    const double side = look.glyphSize * look.glyphAmount;
    QColor ink = look.glyphColor;
    ink.setAlphaF(float(ink.alphaF() * look.glyphAmount));
    paintIcon(painter, QRectF(-side / 2, -side / 2, side, side),
              look.glyph == PillDotLook::Glyph::check ? AppIcon::checkBold : AppIcon::warning, ink);
  }
  if (button > 0.001) {
    const double side = g.discardGlyphSize * button;
    paintIcon(painter, QRectF(-side / 2, -side / 2, side, side), AppIcon::x, white(c.glyphOpacity * button));
  }
  painter.restore();
}

void paintButton(QPainter& painter, const QPointF& at, double size, double depth, double opacity, AppIcon icon,
                 double glyphSize, const std::optional<QColor>& fill, const QColor& glyph,
                 const DictationHUDStyle& style, bool hovered) {
  if (opacity <= 0.001) return;
  painter.save();
  painter.translate(at);
  const double scale = (1 + (1 - depth) * (-growBy / size)) * (hovered ? kHoverScale : 1.0);
  painter.scale(scale, scale);
  painter.setOpacity(painter.opacity() * std::clamp(opacity, 0.0, 1.0));
  const DictationHUDStyle::Colors& c = style.colors;
  painter.setBrush(fill.value_or(white(c.buttonFillOpacity)));
  painter.setPen(fill ? QPen(Qt::NoPen) : QPen(white(c.buttonStrokeOpacity), c.buttonStrokeWidth));
  painter.drawEllipse(QPointF(0, 0), size / 2, size / 2);
  if (hovered) paintSheen(painter, size / 2, fill.has_value());
  paintIcon(painter, QRectF(-glyphSize / 2, -glyphSize / 2, glyphSize, glyphSize), icon, glyph);
  painter.restore();
}

}  // namespace

PillDotLook pillDotLook(const PillFrame& frame, const DictationHUDStyle& style) {
  const DictationHUDStyle::Geometry& g = style.geometry;
  const DictationHUDStyle::Colors& c = style.colors;
  const double check = unit(frame.dotCheck), error = unit(frame.dotError), tint = unit(frame.dotTint),
               button = unit(frame.dotButton), fill = unit(frame.markFill);
  PillDotLook look;
  look.diameter = g.recordDotSize + (g.quietDotSize - g.recordDotSize) * tint;
  const double base = 1 + (c.quietDotOpacity - 1) * tint;
  const double opacity = base + (c.buttonStrokeOpacity - base) * button;
  const QColor record = c.record();
  look.color = mixed(record, Qt::white, tint);
  look.color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
  look.glyphColor = look.color;
  double mark = 0;
  if (error >= check && error > 0.001) {
    look.glyph = PillDotLook::Glyph::warning;
    look.glyphSize = g.discardGlyphSize;
    look.glyphAmount = error;
    look.glyphColor = record;
  } else if (check > 0.001) {
    look.glyph = PillDotLook::Glyph::check;
    mark = g.markSlot + (g.insertedGlyphSize - g.markSlot) * fill;
    look.glyphSize = 0.625 * mark;
    look.glyphAmount = check;
    look.glyphColor = QColor::fromRgbF(0, 0, 0, float(check));
  }
  if (look.glyph == PillDotLook::Glyph::check) {
    look.diameter += (mark - look.diameter) * check;
    look.color = QColor::fromRgbF(1, 1, 1, float(look.color.alphaF() + (0.55 - look.color.alphaF()) * check));
    look.dotAmount = 1 - error;
  } else {
    look.dotAmount = 1 - (check <= error ? error : check);
  }
  return look;
}

namespace {

void paintContent(QPainter& painter, const QPointF& centre, const PillFrame& frame, const DictationHUDStyle& style,
                  PillTarget hovered) {
  const DictationHUDStyle::Geometry& g = style.geometry;
  const DictationHUDStyle::Colors& c = style.colors;
  const QRectF box(centre.x() - frame.width / 2, centre.y() - g.height / 2, frame.width, g.height);
  paintScope(painter, centre, frame);
  paintDot(painter, centre, frame, style, hovered == PillTarget::discard);
  if (frame.message && frame.textOpacity > 0.001) {
    painter.save();
    painter.setOpacity(painter.opacity() * std::clamp(frame.textOpacity, 0.0, 1.0));
    painter.setFont(Theme::systemFont(g.messageFontSize, QFont::Medium));
    painter.setPen(white(c.messageOpacity));
    const double width = measuredMessageWidth(*frame.message, style) + 2;
    painter.drawText(QRectF(centre.x() + frame.textX - width / 2, box.top(), width, g.height),
                     Qt::AlignCenter | Qt::TextSingleLine, *frame.message);
    painter.restore();
  }
  paintButton(painter, {centre.x() + frame.confirmX, centre.y()}, g.latchedButtonSize, frame.confirmDepth,
              frame.confirmOpacity, AppIcon::checkBold, g.confirmGlyphSize, Qt::white, Qt::black, style,
              hovered == PillTarget::confirm);
  paintButton(painter, {centre.x() + frame.copyX, centre.y()}, g.copyButtonSize, frame.copyDepth, frame.copyOpacity,
              AppIcon::copy, g.copyGlyphSize, std::nullopt, white(c.glyphOpacity), style, hovered == PillTarget::copy);
}

}  // namespace

void paintPillFrame(QPainter& painter, const QPointF& centre, const PillFrame& frame, const DictationHUDStyle& style,
                    const PillGlass& glass, PillTarget hovered) {
  const DictationHUDStyle::Geometry& g = style.geometry;
  if (frame.bodyOpacity <= 0.001) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(std::clamp(frame.bodyOpacity, 0.0, 1.0));
  const QRectF box(centre.x() - frame.width / 2, centre.y() - g.height / 2, frame.width, g.height);
  painter.setClipPath(capsulePath(box));
  const bool overGlass = glass && glass(painter, box);
  paintBody(painter, box, style, overGlass);
  paintContent(painter, centre, frame, style, hovered);
  painter.restore();
}

void paintPillContent(QPainter& painter, const QPointF& centre, const PillFrame& frame, const DictationHUDStyle& style,
                      PillTarget hovered) {
  if (frame.bodyOpacity <= 0.001) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(std::clamp(frame.bodyOpacity, 0.0, 1.0));
  paintContent(painter, centre, frame, style, hovered);
  painter.restore();
}


PillTarget pillTargetAt(const QPointF& point, const PillFrame& frame, const DictationHUDStyle& style) {
  const DictationHUDStyle::Geometry& g = style.geometry;
  const auto within = [&point](double x, double size) {
    return std::hypot(point.x() - x, point.y()) <= size / 2;
  };
  if (frame.confirmOpacity > 0.5 && within(frame.confirmX, g.latchedButtonSize)) return PillTarget::confirm;
  if (frame.copyOpacity > 0.5 && within(frame.copyX, g.copyButtonSize)) return PillTarget::copy;
  if (frame.dotButton > 0.5 && frame.dotPresence > 0.5 && within(frame.dotX, g.latchedButtonSize))
    return PillTarget::discard;
  if (frame.bodyOpacity > 0.5 && std::abs(point.x()) <= frame.width / 2 && std::abs(point.y()) <= g.height / 2)
    return PillTarget::body;
  return PillTarget::none;
}

}  // namespace brevio
