#include "audio/MicSilenceWatchdog.h"

#include <algorithm>
#include <cmath>

namespace brevio::MicSilenceWatchdog {

namespace {
constexpr double kRecentRebuild = 600;
constexpr float kHealthyRms = 0.00001f;
constexpr std::uint64_t kAudibleCall = 16000;
constexpr double kShortSilence = 10;
constexpr double kLongSilence = 30;

double ladderDelay(int rung) {
  switch (rung) {
    case 0:
      return 5;
    case 1:
      return 10;
    case 2:
      return 20;
    default:
      return 30;
  }
}
}  // namespace

Verdict verdict(const Evidence& e) {
  const Verdict silence = e.rebuiltRecently ? Verdict::silentSinceRebuild : Verdict::silent;
  if (e.frames == 0) {
    return (e.runElapsed >= kShortSilence || e.sinceLastFrame >= kShortSilence) ? silence : Verdict::waiting;
  }
  if (e.rms > kHealthyRms) {
    return Verdict::healthy;
  }
  if (e.sinceLastFrame >= kShortSilence) {
    return silence;
  }
  if (e.loudSystemSamples >= kAudibleCall) {
    return e.runElapsed >= kShortSilence ? silence : Verdict::waiting;
  }
  // A meeting where nobody has spoken yet is quiet on both sides; silence on
  // a microphone that was never heard says nothing about it dropping out.
  if (!e.micHeard) return Verdict::waiting;
  return e.runElapsed >= kLongSilence ? silence : Verdict::waiting;
}

void Monitor::add(std::uint64_t addFrames, double addSumSquares, std::uint64_t addSamples) {
  frames += addFrames;
  sumSquares += addSumSquares;
  samples += addSamples;
}

void Monitor::resetRun() {
  runStartedAt.reset();
  frames = 0;
  sumSquares = 0;
  samples = 0;
  lastFrameAt.reset();
  framesAtLastTick = 0;
}

void Monitor::startRun(double at, std::uint64_t count) {
  runStartedAt = at;
  systemAtRunStart = count;
  frames = 0;
  sumSquares = 0;
  samples = 0;
  lastFrameAt.reset();
  framesAtLastTick = 0;
}

Action Monitor::tick(std::uint64_t loudSystemSamples, double now) {
  if (!runStartedAt) {
    startRun(now, loudSystemSamples);
    return Action::none;
  }
  const float rms = samples == 0 ? 0.0f : static_cast<float>(std::sqrt(sumSquares / double(samples)));
  if (frames != framesAtLastTick) {
    lastFrameAt = now;
  }
  framesAtLastTick = frames;
  Evidence e;
  e.runElapsed = std::max(0.0, now - *runStartedAt);
  e.frames = frames;
  e.rms = rms;
  e.loudSystemSamples = loudSystemSamples - systemAtRunStart;
  e.rebuiltRecently = lastRebuildAt && now - *lastRebuildAt < kRecentRebuild;
  e.sinceLastFrame = std::max(0.0, now - lastFrameAt.value_or(*runStartedAt));
  e.micHeard = heard;

  const Verdict judged = verdict(e);
  if (judged == Verdict::silent || judged == Verdict::silentSinceRebuild)
    stalled = e.frames == 0 || e.sinceLastFrame >= kShortSilence;
  switch (judged) {
    case Verdict::healthy: {
      const bool wasNotified = notified;
      heard = true;
      lastRebuildAt.reset();
      notified = false;
      retryRung = 0;
      nextRetryAt.reset();
      startRun(now, loudSystemSamples);
      return wasNotified ? Action::restored : Action::none;
    }
    case Verdict::waiting:
      return Action::none;
    case Verdict::silent:
      lastRebuildAt = now;
      startRun(now, loudSystemSamples);
      if (notified) {
        return Action::rebuild;
      }
      notified = true;
      nextRetryAt = now + 5;
      retryRung = 1;
      return Action::rebuildAndNotify;
    case Verdict::silentSinceRebuild:
      if (!notified) {
        notified = true;
        nextRetryAt = now + 5;
        retryRung = 1;
        return Action::notify;
      }
      if (nextRetryAt && now >= *nextRetryAt) {
        lastRebuildAt = now;
        nextRetryAt = now + ladderDelay(retryRung);
        retryRung += 1;
        startRun(now, loudSystemSamples);
        return Action::rebuild;
      }
      return Action::none;
  }
  return Action::none;
}

}  // namespace brevio::MicSilenceWatchdog
