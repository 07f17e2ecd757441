#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <optional>

class QPainter;

namespace brevio {

// Blurs content by `intensity` points; the blur fades out past the
// content's edges instead of clamping them.
struct BlurModifier {
  double intensity = 0;

  // The picture grown by the blur's reach on every side, blurred.
  QImage apply(const QImage& picture, double devicePixelRatio = 1) const;
};

// Scales content by `xScale` and `yScale` about `anchor` (fractions of its
// width and height).
struct ScaleModifier {
  double xScale = 1;
  double yScale = 1;
  QPointF anchor{0.5, 0.5};

  QTransform transform(const QRectF& rect) const;
};

// How content enters and leaves: fading, with a scale and a blur at its
// active end. Progress 0 is the active state (absent), 1 the identity.
struct LedgelineTransition {
  std::optional<ScaleModifier> scale;
  std::optional<BlurModifier> blur;

  // Draws `picture` (the content at rest, of `rect`) part way in.
  void paint(QPainter& painter, const QImage& picture, const QRectF& rect, double progress) const;

  // Compact sides grow out of the notch; the expanded content unfolds down
  // from the top; compact labels shrink to 0.8; the floating card's content
  // only fades and blurs.
  static LedgelineTransition compactLeading();
  static LedgelineTransition compactTrailing();
  static LedgelineTransition expanded();
  static LedgelineTransition compactLabel();
  static LedgelineTransition blurOnly();
};

}  // namespace brevio
