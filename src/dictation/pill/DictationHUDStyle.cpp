#include "dictation/pill/DictationHUDStyle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevio {

namespace {

double bezierAxis(double g, double p1, double p2) {
  const double h = 1 - g;
  return 3 * h * h * g * p1 + 3 * h * g * g * p2 + g * g * g;
}

double bezierSlope(double g, double p1, double p2) {
  return 3 * (1 - g) * (1 - g) * p1 + 6 * g * (1 - g) * (p2 - p1) + 3 * g * g * (1 - p2);
}

}  // namespace

double DictationHUDStyle::Curve::spring(double t, double response, double damping) {
  const double omega = 2 * std::numbers::pi / response;
  if (damping >= 1) return 1 - std::exp(-omega * t) * (1 + omega * t);
  const double omegaD = omega * std::sqrt(1 - damping * damping);
  return 1 - std::exp(-damping * omega * t) *
                 ((damping * omega / omegaD) * std::sin(omegaD * t) + std::cos(omegaD * t));
}

double DictationHUDStyle::Curve::progress(double t, double duration) const {
  if (!(duration > 0)) return 1;
  double tc = std::min(duration, t);
  if (!(tc >= 0)) tc = 0;
  if (kind == Kind::spring) return spring(tc, std::max(response, 0.01), std::max(damping, 0.01));
  const double x = std::clamp(tc / duration, 0.0, 1.0);
  double g = x;
  for (int update = 0; update < 8; ++update) {
    const double dx = bezierAxis(g, c1x, c2x) - x;
    if (std::abs(dx) < 1e-6) return bezierAxis(g, c1y, c2y);
    const double slope = bezierSlope(g, c1x, c2x);
    if (std::abs(slope) < 1e-6) break;
    g -= dx / slope;
  }
  double lo = 0, hi = 1, l = x;
  for (int i = 0; i < 24; ++i) {
    const double at = bezierAxis(l, c1x, c2x);
    if (std::abs(at - x) < 1e-6) return bezierAxis(l, c1y, c2y);
    if (at < x) lo = l;
    else hi = l;
    l = (lo + hi) / 2;
  }
  return bezierAxis(l, c1y, c2y);
}

const DictationHUDStyle& DictationHUDStyle::standard() {
  static const DictationHUDStyle style;
  return style;
}

}  // namespace brevio
