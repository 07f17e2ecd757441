#include "dictation/pill/PillChannel.h"

#include <cmath>

namespace brevio {

namespace {
constexpr double impulseDecay = 0.08;
constexpr double impulseDone = 0.0005;
}  // namespace

void PillChannel::advance(double dt) {
  if (!std::isfinite(elapsed)) {
    velocity = 0;
    return;
  }
  elapsed += dt;
  const double t = elapsed - delay;
  if (!(t >= 0)) {
    velocity = 0;
    return;
  }
  const double eased = start + (target - start) * curve.progress(t, duration);
  const double impulse = carry * t * std::exp(-t / impulseDecay);
  const double next = eased + impulse;
  velocity = dt > 0 ? (next - value) / dt : 0;
  value = next;
  if (t >= duration && std::abs(impulse) < impulseDone) {
    value = target;
    velocity = 0;
    elapsed = finished;
  }
}

void PillChannel::retarget(double to, double delaySeconds, double seconds, const DictationHUDStyle::Curve& easing) {
  start = value;
  target = to;
  delay = delaySeconds;
  duration = seconds;
  curve = easing;
  carry = velocity;
  elapsed = 0;
}

void PillChannel::restart(double from, double to, double delaySeconds, double seconds,
                          const DictationHUDStyle::Curve& easing) {
  value = start = from;
  velocity = 0;
  target = to;
  delay = delaySeconds;
  duration = seconds;
  curve = easing;
  elapsed = 0;
  carry = 0;
}

void PillChannel::snap(double to) {
  value = start = target = to;
  velocity = 0;
  elapsed = finished;
  carry = 0;
}

}  // namespace brevio
