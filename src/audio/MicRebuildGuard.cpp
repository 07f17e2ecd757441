#include "audio/MicRebuildGuard.h"

#include <algorithm>

namespace brevio {

namespace {
constexpr double kSettle = 0.6;
constexpr double kMaxSettle = 2.0;
constexpr double kOwnChange = 2.0;
constexpr double kStuck = 15.0;
}  // namespace

MicRebuildGuard::Decision MicRebuildGuard::request(double now) {
  using Kind = Decision::Kind;
  if (rebuilding) {
    if (!lastAttemptAt) {
      deferredAt = now;
      return {Kind::queued, 0};
    }
    const double since = now - *lastAttemptAt;
    if (since >= kStuck) {
      rebuilding = false;
      deferredAt.reset();
    } else if (since < kOwnChange) {
      // The engine reports its own reconfiguration while we rebuild it.
      return {Kind::ignored, 0};
    } else {
      deferredAt = now;
      return {Kind::queued, 0};
    }
  }
  if (!dueAt) {
    if (lastAttemptAt && now - *lastAttemptAt < kOwnChange) {
      return {Kind::ignored, 0};
    }
    pendingSince = now;
    dueAt = now + kSettle;
    return {Kind::scheduled, *dueAt};
  }
  const double due = std::min(std::max(*dueAt, now + kSettle), pendingSince.value_or(now) + kMaxSettle);
  dueAt = due;
  return {Kind::rescheduled, due};
}

void MicRebuildGuard::begin(double now) {
  pendingSince.reset();
  dueAt.reset();
  rebuilding = true;
  lastAttemptAt = now;
}

std::optional<double> MicRebuildGuard::finish(double now) {
  const std::optional<double> started = lastAttemptAt;
  rebuilding = false;
  lastAttemptAt = now;
  if (deferredAt) {
    const double deferred = *deferredAt;
    deferredAt.reset();
    if (deferred > started.value_or(now)) {
      pendingSince = now;
      dueAt = now + kSettle;
      return dueAt;
    }
  }
  return std::nullopt;
}

MicDeviceChase::Answer MicDeviceChase::step(std::optional<unsigned> current, std::optional<unsigned> target) {
  if (current == target) {
    consecutive = 0;
    return Answer::same;
  }
  if (consecutive <= 2) {
    ++consecutive;
    return Answer::chase;
  }
  consecutive = 0;
  return Answer::giveUp;
}

}  // namespace brevio
