#pragma once

#include "ui/glass/LiquidGlassFields.h"
#include "ui/glass/LiquidGlassLook.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace brevio::LiquidGlassBake {

// An image's pixels as premultiplied sRGB red, green, blue, alpha bytes,
// rows top to bottom without padding.
struct RgbaBytes {
  std::vector<std::uint8_t> bytes;
  int width = 0;
  int height = 0;
};

// None for an empty image.
std::optional<RgbaBytes> rgbaBytes(const QImage& image);

// The backdrop's busyness: the mean difference of neighbouring cells of a
// 48 × 48 grid of luminance over the area under the panel (the backdrop
// less `margin` pixels on every side); 0 for a uniform picture.
double backdropBusyness(const RgbaBytes& backdrop, int margin);

// How flat the backdrop counts as, 1 (flat) to 0, from its busyness.
double flatWeight(double busyness, float flatLow, float flatHigh);

// The sizes the compose pass works with, from the look and the shape.
struct ComposeConstants {
  double rimWidth = 0;       // pixels
  double edgeLineWidth = 0;  // pixels
  double keep = 0;           // share of the refracted colour kept after the wash
  double sheenGain = 0;
  double flatRimStrength = 0;
  double flatRimWidth = 0;  // pixels
  double bottomRadius = 0;  // pixels
  double quarterArc = 0;    // pixels
  double fadeLead = 0;      // along the outline, in quarter arcs (negative)
  double fadeEnd = 0;
};
ComposeConstants composeConstants(const LiquidGlassFields::Key& key, const LiquidGlassLook& look, double flat);

// A frost radius of pixels from the look (round half away from zero).
int frostRadius(const LiquidGlassLook& look, double scale);
// The backdrop margin in pixels for `padding` points.
int marginPixels(double padding, double scale);

// The panel's glass lying on `backdrop` (the area under the panel grown by
// `padding` points on every side, at the key's scale): refracted through
// the shape's edges, magnified, split in colour near the rim, saturated,
// frosted, washed and lit. Premultiplied RGBA, opaque inside the shape and
// clear outside. None when the shape or the backdrop is unusable.
std::optional<QImage> render(const LiquidGlassFields::Key& key, const QImage& backdrop, const LiquidGlassLook& look,
                             double padding);

}  // namespace brevio::LiquidGlassBake
