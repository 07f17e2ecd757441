#pragma once

#include "platform/core/Clock.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace brevio {



// The timing of one animated change. Progress is a function of the seconds
// since the change started, so a stepped clock gives exact values in tests.
struct Curve {
  enum class Kind { linear, easeIn, easeOut, easeInOut, spring };

  Kind kind = Kind::linear;
  double duration = 0;  // seconds; for springs the time until they settle
  double response = 0;  // springs: period of the undamped oscillation
  double damping = 1;   // springs: damping fraction
  double delay = 0;     // seconds the value holds still before it starts moving

  static Curve linear(double seconds) { return {Kind::linear, seconds, 0, 1}; }
  static Curve easeIn(double seconds) { return {Kind::easeIn, seconds, 0, 1}; }
  static Curve easeOut(double seconds) { return {Kind::easeOut, seconds, 0, 1}; }
  static Curve easeInOut(double seconds) { return {Kind::easeInOut, seconds, 0, 1}; }
  static Curve spring(double response, double dampingFraction);

  Curve after(double seconds) const {
    Curve delayed = *this;
    delayed.delay = seconds;
    return delayed;
  }
  double totalSeconds() const { return delay + duration; }

  // 0 at the start, 1 once finished (a spring may overshoot in between).
  double progress(double seconds) const;
};

// A number that moves to a new target along a curve, read against the
// shared Clock. Retargeting starts from wherever the value is now.
class AnimatedValue {
 public:
  explicit AnimatedValue(double initial = 0) : m_from(initial), m_to(initial) {}

  // Moves to `target`, animated by `curve`, or at once without one. An equal
  // target leaves a running animation alone.
  void animateTo(double target, std::optional<Curve> curve);
  void jumpTo(double target);

  double value() const;
  double target() const { return m_to; }
  bool isAnimating() const;

 private:
  double secondsSinceStart() const;

  double m_from;
  double m_to;
  std::optional<Curve> m_curve;
  qint64 m_startMs = 0;
};

// Repaints a widget on every frame (60 per second on the shared Clock) for as
// long as `running` answers true; stops by itself afterwards, after asking
// `running` once more so a step that applies values before it answers ends
// on their final ones.
class FrameTicker {
 public:
  FrameTicker(QWidget* widget, std::function<bool()> running);
  ~FrameTicker();
  FrameTicker(const FrameTicker&) = delete;
  FrameTicker& operator=(const FrameTicker&) = delete;

  void kick();
  bool isTicking() const { return m_timer != nullptr; }

 private:
  void tick();

  QWidget* m_widget;
  std::function<bool()> m_running;
  std::unique_ptr<ClockTimer> m_timer;
};

}  // namespace brevio
