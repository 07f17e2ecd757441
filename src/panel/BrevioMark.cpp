#include "panel/BrevioMark.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr double kBoxWidth = 70;
constexpr double kBoxHeight = 78;

// Design units to points: the box scaled to fit and centred.
struct Fit {
  double scale;
  double ox;
  double oy;

  explicit Fit(const QRectF& rect)
      : scale(std::min(rect.width() / kBoxWidth, rect.height() / kBoxHeight)),
        ox((rect.width() - kBoxWidth * scale) * 0.5),
        oy((rect.height() - kBoxHeight * scale) * 0.5) {}

  QPointF operator()(double x, double y) const { return {ox + x * scale, oy + y * scale}; }
};

struct Cubic {
  double x, y, c1x, c1y, c2x, c2y;
};

// The silhouette: from the top down the right side to the small tail, back
// along the bottom and up the left side.
constexpr double kStartX = 32.513;
constexpr double kStartY = 0;
constexpr Cubic kSilhouette[] = {
    {54.353, 8.12, 42.033, 0.0001, 49.313, 2.707},
    {61.913, 30.24, 59.393, 13.44, 61.913, 20.814},
    {61.913, 52.9, NAN, NAN, NAN, NAN},  // a straight line
    {69.373, 74.71, 62.472, 61.457, 67.468, 71.252},
    {68.628, 76.134, 69.715, 75.332, 69.338, 76.096},
    {54.353, 71.5, 65.673, 76.289, 58.924, 76.071},
    {30.513, 77.56, 52.124, 74.373, 41.92, 77.56},
    {0.453, 57.4, 19.106, 77.56, 1.711, 74},
    {1.712, 23.52, -0.806, 40.801, 0.872, 27.653},
    {11.792, 6.58, 3.112, 16.52, 6.473, 10.873},
    {32.513, 0, 17.206, 2.193, 24.113, 0},
};

void addEyes(QPainterPath& path, const Fit& fit, const MarkEyes& eyes) {
  const double height = std::isnan(eyes.eyeScale) ? 2.5 : std::max(24 * eyes.eyeScale, 2.5);
  const double top = 29.03 - height / 2 + eyes.eyeOffsetY;
  const double radius = std::min(height / 2, 5.0) * fit.scale;
  for (const double left : {17.88, 35.88}) {
    const QPointF corner = fit(left + eyes.eyeOffset, top);
    path.addRoundedRect(QRectF(corner, QSizeF(10 * fit.scale, height * fit.scale)), radius, radius);
  }
}

}  // namespace

MarkEyes MarkEyes::interpolated(const MarkEyes& to, double progress) const {
  auto mix = [progress](double a, double b) { return a + (b - a) * progress; };
  return {mix(eyeScale, to.eyeScale), mix(eyeOffset, to.eyeOffset), mix(eyeOffsetY, to.eyeOffsetY)};
}

QPainterPath brevioMarkPath(const QRectF& rect, const MarkEyes& eyes) {
  const Fit fit(rect);
  QPainterPath path;
  path.moveTo(fit(kStartX, kStartY));
  for (const Cubic& segment : kSilhouette) {
    if (std::isnan(segment.c1x)) {
      path.lineTo(fit(segment.x, segment.y));
    } else {
      path.cubicTo(fit(segment.c1x, segment.c1y), fit(segment.c2x, segment.c2y), fit(segment.x, segment.y));
    }
  }
  path.closeSubpath();
  addEyes(path, fit, eyes);
  return path;
}

QPainterPath brevioMarkEyesPath(const QRectF& rect, const MarkEyes& eyes) {
  QPainterPath path;
  addEyes(path, Fit(rect), eyes);
  return path;
}

void paintLogoMark(QPainter& painter, const QRectF& rect, const QColor& color, const MarkEyes& eyes) {
  QPainterPath path = brevioMarkPath(rect, eyes);
  path.translate(rect.topLeft());
  path.setFillRule(Qt::OddEvenFill);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(path, color);
  painter.restore();
}

}  // namespace brevio
