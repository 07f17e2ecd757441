#pragma once

#include <cstdint>
#include <optional>

namespace brevio {

// Judges, once per drain tick, whether the microphone went silent while it
// should be hearing something, and answers with what to do about it.
namespace MicSilenceWatchdog {

enum class Verdict { healthy, waiting, silent, silentSinceRebuild };
enum class Action { none, rebuild, rebuildAndNotify, notify, restored };

struct Evidence {
  double runElapsed = 0;
  std::uint64_t frames = 0;
  float rms = 0;
  std::uint64_t loudSystemSamples = 0;
  bool rebuiltRecently = false;
  double sinceLastFrame = 0;
  bool micHeard = false;  // the microphone carried sound earlier in this recording
};

Verdict verdict(const Evidence& evidence);

struct Monitor {
  std::optional<double> runStartedAt;
  std::uint64_t systemAtRunStart = 0;
  std::uint64_t frames = 0;
  double sumSquares = 0;
  std::uint64_t samples = 0;
  std::optional<double> lastFrameAt;
  std::uint64_t framesAtLastTick = 0;
  std::optional<double> lastRebuildAt;
  bool notified = false;
  bool heard = false;
  // The last silence acted on was the microphone delivering no frames at
  // all, rather than frames of silence.
  bool stalled = false;
  int retryRung = 0;
  std::optional<double> nextRetryAt;

  void add(std::uint64_t addFrames, double addSumSquares, std::uint64_t addSamples);
  void resetRun();
  Action tick(std::uint64_t loudSystemSamples, double now);

 private:
  void startRun(double at, std::uint64_t count);
};

}  // namespace MicSilenceWatchdog
}  // namespace brevio
