#include "ui/Animation.h"

#include "platform/core/Clock.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevio {

namespace {

// A spring counts as settled once its envelope is within 0.1 % of the target.
double springSettleSeconds(double response, double damping) {
  const double omega = 2 * std::numbers::pi / response;
  const double zeta = std::clamp(damping, 0.01, 1.0);
  return std::log(1000.0) / (zeta * omega);
}

double springProgress(double t, double response, double damping) {
  const double omega = 2 * std::numbers::pi / response;
  const double zeta = std::clamp(damping, 0.01, 1.0);
  if (zeta >= 1.0) return 1 - std::exp(-omega * t) * (1 + omega * t);
  const double omegaD = omega * std::sqrt(1 - zeta * zeta);
  return 1 - std::exp(-zeta * omega * t) * (std::cos(omegaD * t) + (zeta * omega / omegaD) * std::sin(omegaD * t));
}

}  // namespace

Curve Curve::spring(double response, double dampingFraction) {
  return {Kind::spring, springSettleSeconds(response, dampingFraction), response, dampingFraction};
}

double Curve::progress(double seconds) const {
  if (seconds <= 0) return 0;
  if (duration <= 0 || seconds >= duration) return 1;
  const double u = seconds / duration;
  switch (kind) {
    case Kind::linear:
      return u;
    case Kind::easeIn:
      return u * u * u;
    case Kind::easeOut:
      return 1 - std::pow(1 - u, 3);
    case Kind::easeInOut:
      return u < 0.5 ? 4 * u * u * u : 1 - std::pow(-2 * u + 2, 3) / 2;
    case Kind::spring:
      return springProgress(seconds, response, damping);
  }
  return 1;
}

void AnimatedValue::animateTo(double target, std::optional<Curve> curve) {
  if (target == m_to) return;
  if (!curve || curve->totalSeconds() <= 0) {
    jumpTo(target);
    return;
  }
  m_from = value();
  m_to = target;
  m_curve = curve;
  m_startMs = Clock::shared().monotonic().count();
}

void AnimatedValue::jumpTo(double target) {
  m_from = target;
  m_to = target;
  m_curve.reset();
}

double AnimatedValue::secondsSinceStart() const {
  return static_cast<double>(Clock::shared().monotonic().count() - m_startMs) / 1000.0;
}

double AnimatedValue::value() const {
  if (!m_curve) return m_to;
  const double t = secondsSinceStart();
  if (t >= m_curve->totalSeconds()) return m_to;
  return m_from + (m_to - m_from) * m_curve->progress(t - m_curve->delay);
}

bool AnimatedValue::isAnimating() const { return m_curve && secondsSinceStart() < m_curve->totalSeconds(); }

FrameTicker::FrameTicker(QWidget* widget, std::function<bool()> running)
    : m_widget(widget), m_running(std::move(running)) {}

FrameTicker::~FrameTicker() = default;

void FrameTicker::kick() {
  m_widget->update();
  if (m_timer || !m_running()) return;
  m_timer = Clock::shared().schedule(Milliseconds(16), [this] { tick(); }, Milliseconds(16));
}

void FrameTicker::tick() {
  m_widget->update();
  if (m_running()) return;
  // A step applies its values and then asks whether they still move; the
  // end can pass between the two reads on a busy machine, which would leave
  // the last frame's values short of their targets. One more step, now that
  // nothing moves, applies the final ones.
  m_running();
  // Destroying the timer from its own callback is allowed by ClockTimer.
  m_timer.reset();
}

}  // namespace brevio
