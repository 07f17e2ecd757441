#pragma once

#include "platform/core/Clock.h"
#include "platform/core/SharedTask.h"
#include "speech/whisper/CaptureProcessor.h"

#include <QMutex>

#include <memory>
#include <optional>
#include <stdexcept>

namespace brevio::test {

// A meeting capture whose start, stop and samples a test controls.
class FakeCaptureProcessor final : public CaptureProcessor {
 public:
  // The microphone start: waits for `startGate` when set; throws `startError`.
  std::optional<AsyncGate<Unit>> startGate;
  std::optional<QString> startError;
  // How long the audio engine's stop takes; absent: it never returns.
  std::optional<Milliseconds> stopDelay = Milliseconds(0);

  MeetingTracks recorded;
  MeetingTracks abandoned;
  QVector<float> preRollMix;
  std::function<void(float)> onLevel;
  VoiceFramesCallback onVoice;
  bool voiceMeterRunning = false;
  int stopCalls = 0;
  int abandonCalls = 0;
  bool completionCalled = false;
  bool startedLive = false;
  std::shared_ptr<AbandonFlag> abandonFlag;
  std::optional<std::pair<QVector<float>, QVector<float>>> preRoll;

  class Source final : public RecognizerAudioSource {
   public:
    qint64 sampleCount() const override {
      QMutexLocker lock(&mutex);
      return samples_.size();
    }
    QVector<float> samples(qint64 from, qint64 to) const override {
      QMutexLocker lock(&mutex);
      from = std::clamp<qint64>(from, 0, samples_.size());
      to = std::clamp<qint64>(to, from, samples_.size());
      return samples_.mid(from, to - from);
    }
    void append(const QVector<float>& more) {
      QMutexLocker lock(&mutex);
      samples_ += more;
    }
    mutable QMutex mutex;
    QVector<float> samples_;
  };
  std::shared_ptr<Source> source = std::make_shared<Source>();

  void setPreRoll(std::optional<std::pair<QVector<float>, QVector<float>>> value) override { preRoll = value; }
  void setRecovery(std::shared_ptr<MeetingRecovery>) override {}
  void setOnLevel(std::function<void(float)> callback) override { onLevel = std::move(callback); }
  void setOnSystemAudioStateChange(std::function<void(bool)> callback) override {
    onSystemAudioState = std::move(callback);
  }
  void setOnMicStateChange(std::function<void(MicState)> callback) override { onMicState = std::move(callback); }

  void setPaused(bool value) override { paused = value; }
  SystemAudioHealth systemAudioHealth() const override { return systemHealth; }
  bool retrySystemAudio() override {
    ++systemRetries;
    return retrySucceeds;
  }
  std::optional<SystemAudioWindowCounters> watchdogWindow() override { return window; }
  void resetWatchdogWindow() override {}
  void rebuildSystemTap(const QString& reason) override { rebuilds << reason; }

  std::function<void(bool)> onSystemAudioState;
  std::function<void(MicState)> onMicState;
  bool paused = false;
  SystemAudioHealth systemHealth;
  bool retrySucceeds = false;
  int systemRetries = 0;
  std::optional<SystemAudioWindowCounters> window;
  QStringList rebuilds;

  QCoro::Task<void> startLive(bool, std::shared_ptr<AbandonFlag> abandon) override {
    abandonFlag = abandon;
    if (startGate) co_await startGate->wait();
    if (startError) throw std::runtime_error(startError->toStdString());
    startedLive = true;
  }

  void startVoiceMeter(VoiceFramesCallback callback) override {
    onVoice = std::move(callback);
    voiceMeterRunning = true;
  }
  void stopVoiceMeter() override { voiceMeterRunning = false; }

  void stop(std::function<void()> completion) override {
    ++stopCalls;
    if (!stopDelay) return;
    auto self = this;
    pendingStop = Clock::shared().schedule(*stopDelay, [self, completion] {
      self->completionCalled = true;
      completion();
    });
  }
  MeetingTracks abandonStop() override {
    ++abandonCalls;
    return abandoned;
  }
  MeetingTracks tracks() const override { return recorded; }
  qsizetype preRollMixSize() const override { return preRollMix.size(); }
  QVector<float> takePreRollMix() override { return std::exchange(preRollMix, {}); }
  std::shared_ptr<RecognizerAudioSource> audioSource() override { return source; }

  std::unique_ptr<ClockTimer> pendingStop;
};

}  // namespace brevio::test
