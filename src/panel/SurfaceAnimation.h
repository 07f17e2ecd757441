#pragma once

#include "ui/Animation.h"

class QObject;

#include <functional>
#include <optional>

namespace brevio {

// One animated change: a curve that starts after `delay` seconds.
struct SurfaceAnimation {
  Curve curve;
  double delay = 0;

  // A critically damped spring, as every size change of the panel uses.
  static SurfaceAnimation spring(double response, double damping = 1) { return {Curve::spring(response, damping), 0}; }
  double endSeconds() const { return delay + curve.duration; }
};

// The animation of the writes being made right now. State objects are
// written inside withAnimation / withoutAnimation; the views that observe
// them read current() while they are notified and animate (or jump) to the
// new value with it. Main thread only.
namespace SurfaceTransaction {

std::optional<SurfaceAnimation> current();

// Runs `body` with `animation` current. `completion`, when given, runs once
// the animation is logically complete (at once when there is none), on a
// later turn of the main thread, timed by the shared Clock.
void withAnimation(std::optional<SurfaceAnimation> animation, const std::function<void()>& body,
                   std::function<void()> completion = {});
void withoutAnimation(const std::function<void()>& body);

}  // namespace SurfaceTransaction

// Runs `step` on the main thread after `seconds` on the shared Clock (on the
// next turn for 0), unless `context` is gone by then.
void runOnMainAfter(QObject* context, double seconds, std::function<void()> step);

// A presented number that follows its model value along the animation the
// change was made with; it may start later (delay). Read against the shared
// Clock, so a stepped clock gives exact frames.
class PresentedValue {
 public:
  explicit PresentedValue(double initial = 0) : m_from(initial), m_to(initial) {}

  // Retargets from the value shown now. An equal target keeps what runs.
  void follow(double target, const std::optional<SurfaceAnimation>& animation);
  void jumpTo(double target);

  double value() const;
  double target() const { return m_to; }
  bool isAnimating() const;

 private:
  double elapsed() const;

  double m_from;
  double m_to;
  std::optional<SurfaceAnimation> m_animation;
  qint64 m_startMs = 0;
};

}  // namespace brevio
