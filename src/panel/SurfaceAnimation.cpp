#include "panel/SurfaceAnimation.h"

#include "platform/core/Clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <memory>

namespace brevio {

namespace {

// Nested transactions restore the outer animation when they end.
std::optional<SurfaceAnimation>& currentAnimation() {
  static std::optional<SurfaceAnimation> animation;
  return animation;
}

void runLater(double seconds, std::function<void()> completion) {
  if (seconds <= 0) {
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(completion));
    return;
  }
  // The timer handle owns itself until it fires once.
  auto holder = std::make_shared<std::unique_ptr<ClockTimer>>();
  *holder = Clock::shared().schedule(std::chrono::milliseconds(static_cast<qint64>(std::ceil(seconds * 1000))),
                                     [holder, completion = std::move(completion)]() mutable {
                                       auto keep = std::move(*holder);
                                       completion();
                                     });
}

}  // namespace

namespace SurfaceTransaction {

std::optional<SurfaceAnimation> current() { return currentAnimation(); }

void withAnimation(std::optional<SurfaceAnimation> animation, const std::function<void()>& body,
                   std::function<void()> completion) {
  const std::optional<SurfaceAnimation> outer = currentAnimation();
  currentAnimation() = animation;
  body();
  currentAnimation() = outer;
  if (completion) runLater(animation ? animation->endSeconds() : 0, std::move(completion));
}

void withoutAnimation(const std::function<void()>& body) { withAnimation(std::nullopt, body); }

}  // namespace SurfaceTransaction

void runOnMainAfter(QObject* context, double seconds, std::function<void()> step) {
  QPointer<QObject> guard(context);
  runLater(seconds, [guard, step = std::move(step)] {
    if (guard) step();
  });
}

void PresentedValue::follow(double target, const std::optional<SurfaceAnimation>& animation) {
  if (target == m_to && !std::isnan(target)) return;
  if (!animation || animation->endSeconds() <= 0) {
    jumpTo(target);
    return;
  }
  m_from = value();
  m_to = target;
  m_animation = animation;
  m_startMs = Clock::shared().monotonic().count();
}

void PresentedValue::jumpTo(double target) {
  m_from = target;
  m_to = target;
  m_animation.reset();
}

double PresentedValue::elapsed() const {
  return static_cast<double>(Clock::shared().monotonic().count() - m_startMs) / 1000.0;
}

double PresentedValue::value() const {
  if (!m_animation) return m_to;
  const double t = elapsed() - m_animation->delay;
  if (t >= m_animation->curve.duration) return m_to;
  if (t <= 0) return m_from;
  return m_from + (m_to - m_from) * m_animation->curve.progress(t);
}

bool PresentedValue::isAnimating() const { return m_animation && elapsed() < m_animation->endSeconds(); }

}  // namespace brevio
