#include "ui/LedgelineKit/LedgelineModifiers.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace brevio {

QImage BlurModifier::apply(const QImage& picture, double devicePixelRatio) const {
  if (intensity <= 0.05 || picture.isNull()) return picture;
  const int reach = int(std::ceil(intensity * devicePixelRatio));
  QImage padded(picture.width() + 2 * reach, picture.height() + 2 * reach, QImage::Format_ARGB32_Premultiplied);
  padded.fill(Qt::transparent);
  {
    QPainter p(&padded);
    p.drawImage(reach, reach, picture);
  }
  // Shrinking and growing back with smoothing spreads each pixel over about
  // the blur radius; transparent padding lets the edges fade out.
  const double factor = 1 + intensity / 2;
  const QSize small(std::max(1, int(padded.width() / factor)), std::max(1, int(padded.height() / factor)));
  QImage blurred = padded.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .scaled(padded.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  blurred.setDevicePixelRatio(picture.devicePixelRatio());
  return blurred;
}

QTransform ScaleModifier::transform(const QRectF& rect) const {
  const QPointF pivot(rect.left() + anchor.x() * rect.width(), rect.top() + anchor.y() * rect.height());
  QTransform t;
  t.translate(pivot.x(), pivot.y());
  t.scale(xScale, yScale);
  t.translate(-pivot.x(), -pivot.y());
  return t;
}

void LedgelineTransition::paint(QPainter& painter, const QImage& picture, const QRectF& rect, double progress) const {
  const double p = std::clamp(progress, 0.0, 1.0);
  if (p <= 0 || picture.isNull()) return;
  painter.save();
  painter.setOpacity(painter.opacity() * p);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (scale) {
    const ScaleModifier now{scale->xScale + (1 - scale->xScale) * p, scale->yScale + (1 - scale->yScale) * p,
                            scale->anchor};
    painter.setTransform(now.transform(rect), true);
  }
  const double intensity = blur ? blur->intensity * (1 - p) : 0;
  if (intensity > 0.05) {
    const QImage blurred = BlurModifier{intensity}.apply(picture, picture.devicePixelRatio());
    const double reach = std::ceil(intensity * picture.devicePixelRatio()) / picture.devicePixelRatio();
    painter.drawImage(rect.adjusted(-reach, -reach, reach, reach), blurred);
  } else {
    painter.drawImage(rect, picture);
  }
  painter.restore();
}

LedgelineTransition LedgelineTransition::compactLeading() {
  return {ScaleModifier{0, 1, QPointF(1, 0.5)}, BlurModifier{10}};
}

LedgelineTransition LedgelineTransition::compactTrailing() {
  return {ScaleModifier{0, 1, QPointF(0, 0.5)}, BlurModifier{10}};
}

LedgelineTransition LedgelineTransition::expanded() {
  return {ScaleModifier{1, 0.6, QPointF(0.5, 0)}, BlurModifier{10}};
}

LedgelineTransition LedgelineTransition::compactLabel() {
  return {ScaleModifier{0.8, 0.8, QPointF(0.5, 0.5)}, BlurModifier{10}};
}

LedgelineTransition LedgelineTransition::blurOnly() { return {std::nullopt, BlurModifier{10}}; }

}  // namespace brevio
