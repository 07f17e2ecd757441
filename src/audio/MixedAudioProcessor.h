#pragma once

#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/AudioCaptureRing.h"
#include "audio/AudioStartError.h"
#include "audio/InputDownmixer.h"
#include "audio/LiveAudioInput.h"
#include "audio/LiveChannelWindow.h"
#include "audio/MeetingMix.h"
#include "audio/MeetingVoiceMeter.h"
#include "audio/MicEngine.h"
#include "audio/MicRebuildGuard.h"
#include "audio/MicSilenceWatchdog.h"
#include "audio/MicTapHealth.h"
#include "audio/MicVoiceRing.h"
#include "audio/SampleConverter.h"
#include "audio/SystemAudioTap.h"
#include "platform/core/Clock.h"
#include "platform/core/SerialExecutor.h"

namespace brevio {

class MeetingAudioInsurance;

// The liveness flag of one installed microphone tap: a tap whose token went
// false ignores the buffers still in flight.
struct MicTapToken {
  std::atomic<bool> live{false};
};

// The audio heart of one meeting recording. Owns the microphone (an engine
// with a tap, a ring and a 50 ms drain that converts to 16 kHz mono) and the
// system audio (the monitor of the default output), aligns and mixes them, and
// keeps three equal-length tracks, the recent mix for the live recognizer, the
// live two-channel window and the crash insurance. Rebuilds the microphone
// when its device changes or it falls silent, and reports both sources' state
// on the main thread.
//
// Strands: "in.corvellan.Brevio.mix" owns the mixing state; the drain strand
// converts microphone audio; the engine strand drives the engine. Waits go one
// way only: engine, then drain, then mix.
class MixedAudioProcessor : public LiveAudioInput, public std::enable_shared_from_this<MixedAudioProcessor> {
 public:
  struct Dependencies {
    MicEngineFactory makeEngine;
    // Watches the server's default input; returns a handle for unwatch.
    std::function<int(std::function<void()>)> watchDefaultInput;
    std::function<void(int)> unwatchDefaultInput;
  };
  struct PreRoll {
    std::vector<float> mic;
    std::vector<float> system;
  };
  using Tracks = MeetingMix::Tracks;
  using AbandonFlag = std::shared_ptr<std::atomic<bool>>;

  static std::shared_ptr<MixedAudioProcessor> make();
  static std::shared_ptr<MixedAudioProcessor> make(Dependencies dependencies);
  ~MixedAudioProcessor() override;

  // Before the start.
  void setPreRoll(PreRoll preRoll);
  void setRecovery(std::shared_ptr<MeetingAudioInsurance> recovery);

  // Callbacks: level on the mix strand; the two states on the main thread.
  void setOnLevel(std::function<void(float)> callback);
  void setOnSystemAudioStateChange(std::function<void(bool)> callback);
  void setOnMicStateChange(std::function<void(MicState)> callback);

  // The asynchronous start with retries (five microphone attempts at most);
  // throws AudioStartError, or the engine's own error.
  QCoro::Task<void> startLive(std::optional<std::uint32_t> inputDeviceID, bool wantsSystemAudio,
                              AbandonFlag abandon = {}, SamplesCallback callback = {});
  // The same start blocking the calling thread.
  void startLiveBlocking(std::optional<std::uint32_t> inputDeviceID, SamplesCallback callback);

  void setPaused(bool paused);
  // Stops everything; the completion runs on the engine strand once the
  // engine has let go of the device.
  void stopHardware(std::function<void()> completion = {});
  // For a stop whose completion did not come in time: returns the tracks.
  Tracks closeWithoutEngine();
  Tracks tracks();
  bool resumeSystemAudio();
  std::vector<float> preRollMix() const;
  // The spliced pre-roll as mixed, handed over once: it is empty afterwards.
  std::vector<float> takePreRollMix();

  // The system-audio watchdog's bindings (each hops onto the mix strand).
  SystemAudioWindowCounters systemAudioWindow();
  void resetSystemAudioWindow();
  void restartSystemAudio(const QString& reason);
  bool isSystemAudioActive() const;
  // The system side has delivered sound at least once since it started.
  bool isSystemGrantProven();
  std::optional<QString> systemAudioError() const;

  // Live views for attribution and meters.
  LiveChannelWindow& liveChannels() { return m_liveChannels; }
  MicVoiceRing& voiceRing() { return m_voiceRing; }
  MeetingVoiceMeter& voiceMeter() { return m_voiceMeter; }
  std::vector<EnergyEntry> energies() const { return m_mix.energies(); }

  // LiveAudioInput.
  std::vector<float> audioSamples() const override { return m_mix.audioSamples(); }
  long droppedSampleCount() const override { return m_mix.droppedSampleCount(); }
  long capturedSampleCount() const { return m_mix.capturedSampleCount(); }
  std::vector<float> capturedSamples(long from, long to) const { return m_mix.capturedSamples(from, to); }
  void purgeAudioSamples(long keepingLast) override;
  std::vector<float> relativeEnergy() const override { return m_mix.relativeEnergy(); }
  int relativeEnergyWindow() const override { return m_mix.relativeEnergyWindow(); }
  void setRelativeEnergyWindow(int window) override { m_mix.setRelativeEnergyWindow(window); }
  void startRecordingLive(std::optional<std::uint32_t> inputDeviceID, SamplesCallback callback) override;
  void resumeRecordingLive(std::optional<std::uint32_t> inputDeviceID, SamplesCallback callback) override;
  void pauseRecording() override;
  void stopRecording() override {}

  // Process-wide stop bookkeeping: a new recording waits for the last one's
  // engine to let go of the microphone.
  static int outstandingShutdowns();
  static int abandonedShutdowns();

  // Diagnostics and tests.
  std::optional<std::uint32_t> micInputDeviceID();
  bool chosenInputMissing();
  int engineEpoch();
  int rebuildsCompleted();
  void requestMicRebuild(const QString& reason);  // any thread

 private:
  explicit MixedAudioProcessor(Dependencies dependencies);
  class Impl;
  friend class Impl;

  bool startRecordingLiveStep(std::optional<std::uint32_t> inputDeviceID, bool wantsSystemAudio,
                              SamplesCallback callback);
  void startMicAttempt(const AbandonFlag& abandon);
  void afterFailedAttempts();

  Dependencies m_deps;
  MeetingMix m_mix;
  LiveChannelWindow m_liveChannels;
  MicVoiceRing m_voiceRing{32768};
  MeetingVoiceMeter m_voiceMeter;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace brevio
