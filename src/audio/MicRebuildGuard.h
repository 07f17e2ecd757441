#pragma once

#include <optional>

namespace brevio {

// Settles a burst of microphone rebuild requests into one rebuild and keeps a
// second one from starting while one runs. Times are seconds of uptime.
struct MicRebuildGuard {
  struct Decision {
    enum class Kind { scheduled, rescheduled, queued, ignored };
    Kind kind = Kind::ignored;
    double at = 0;  // the start time for scheduled and rescheduled
    bool operator==(const Decision&) const = default;
  };

  bool rebuilding = false;
  std::optional<double> pendingSince;
  std::optional<double> dueAt;
  std::optional<double> deferredAt;
  std::optional<double> lastAttemptAt;

  Decision request(double now);
  void begin(double now);
  std::optional<double> finish(double now);  // the follow-up start time, if any
  void reset() { *this = MicRebuildGuard{}; }
};

// Caps how often a rebuild chases a default input that keeps moving.
struct MicDeviceChase {
  enum class Answer { same, chase, giveUp };
  int consecutive = 0;
  Answer step(std::optional<unsigned> current, std::optional<unsigned> target);
};

}  // namespace brevio
