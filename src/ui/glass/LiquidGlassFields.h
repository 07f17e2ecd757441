#pragma once

#include "ui/glass/LiquidGlassLook.h"

#include <QPainterPath>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace brevio {

// What the baked glass knows about a panel's outline, per pixel: the filled
// shape, the distance to its edge, the edge's normal and curvature, and how
// far (and which way) the backdrop is pulled there. Built once per shape,
// size, scale and look and kept in a small cache: the same panel is baked
// again whenever only its backdrop changes. Pure and thread-safe.
namespace LiquidGlassFields {

struct Key {
  int width = 0;   // pixels
  int height = 0;  // pixels
  double topCornerRadius = 0;     // points
  double bottomCornerRadius = 0;  // points
  bool isFloating = false;
  double scale = 1;  // pixels per point
  QString lookToken;
  bool operator==(const Key&) const = default;
};

// Each array has width × height elements, row 0 at the top.
struct Raw {
  std::vector<std::uint8_t> mask;  // 0 outside, 255 inside; inside from 128
  std::vector<float> dist;         // pixels to the nearest outside pixel; 0 outside
  std::vector<float> nx, ny;       // unit outward normal, 0 where undefined
  std::vector<float> amp;          // displacement amplitude, pixels
  std::vector<float> kappa;        // curvature
  std::vector<float> slope;        // change of amp along the inward normal
  std::vector<float> corner;       // 0…1, how strongly the curvature cap acted
  std::vector<float> dx, dy;       // displacement vector
};

// None below 9 × 9 pixels. A shape built before (and not yet dropped) is
// the cached one, shared.
std::shared_ptr<const Raw> raw(const Key& key, const LiquidGlassLook& look);

// The outline in pixels, y down: the notch outline inset half a point on
// each side, or a rounded rectangle for the floating card.
QPainterPath shapePath(const Key& key);

// Exact Euclidean distance of each inside pixel to the nearest outside one.
std::vector<float> distanceField(const std::vector<std::uint8_t>& mask, int width, int height);

// Three rounds of a separable moving average of 2r + 1 samples, edges clamped.
void boxBlur(std::vector<float>& field, int width, int height, int radius);

// In strong corners the amplitude may grow inward by at most 1 − slopeFloor
// pixels per pixel of distance (scaled by the corner weight).
void limitSlope(std::vector<float>& amp, const std::vector<float>& dist, const std::vector<float>& corner, int width,
                int height, float slopeFloor);

// Empties the cache (the look changed).
void purgeCache();
// How many shapes the cache holds (at most two).
int cachedCount();
// Drops entries unused for two minutes; `nowMs` on the steady clock.
void sweep(std::int64_t nowMs);

}  // namespace LiquidGlassFields

}  // namespace brevio
