#pragma once

#include "dictation/pill/DictationHUDStyle.h"

#include <limits>

namespace brevio {

// One animated value of the pill. A retarget starts from where the value is
// and carries its velocity into the new motion as a decaying impulse, so a
// change of mind never jumps.
struct PillChannel {
  static constexpr double finished = std::numeric_limits<double>::infinity();

  double value = 0;
  double velocity = 0;
  double start = 0;
  double target = 0;
  double delay = 0;
  double duration = 0;
  DictationHUDStyle::Curve curve;
  double elapsed = finished;
  double carry = 0;

  bool isFinished() const { return elapsed == finished; }

  void advance(double dt);
  void retarget(double to, double delaySeconds, double seconds, const DictationHUDStyle::Curve& easing);
  void restart(double from, double to, double delaySeconds, double seconds, const DictationHUDStyle::Curve& easing);
  void snap(double to);
};

}  // namespace brevio
