#pragma once

#include "speech/whisper/CaptureProcessor.h"

#include <memory>

namespace brevio {

class MixedAudioProcessor;

// The meeting engine's view of the audio folder's mixer: one meeting's
// microphone and system audio, mixed, with its tracks and live buffer.
class MixedCaptureProcessor final : public CaptureProcessor {
 public:
  explicit MixedCaptureProcessor(std::shared_ptr<MixedAudioProcessor> mixer);
  // A processor over a new mixer on the sound server.
  static std::shared_ptr<CaptureProcessor> make();
  // Audio engines whose stop ran past its deadline and still hold the device.
  static int abandonedAudioEngines();

  void setPreRoll(std::optional<std::pair<QVector<float>, QVector<float>>> preRoll) override;
  void setRecovery(std::shared_ptr<MeetingRecovery> recovery) override;
  void setOnLevel(std::function<void(float)> onLevel) override;
  void setOnSystemAudioStateChange(std::function<void(bool)> callback) override;
  void setOnMicStateChange(std::function<void(MicState)> callback) override;
  QCoro::Task<void> startLive(bool systemAudio, std::shared_ptr<AbandonFlag> abandon) override;
  void setPaused(bool paused) override;
  SystemAudioHealth systemAudioHealth() const override;
  bool retrySystemAudio() override;
  std::optional<SystemAudioWindowCounters> watchdogWindow() override;
  void resetWatchdogWindow() override;
  void rebuildSystemTap(const QString& reason) override;
  void startVoiceMeter(VoiceFramesCallback onVoice) override;
  void stopVoiceMeter() override;
  void stop(std::function<void()> completion) override;
  MeetingTracks abandonStop() override;
  MeetingTracks tracks() const override;
  qsizetype preRollMixSize() const override;
  QVector<float> takePreRollMix() override;
  std::shared_ptr<RecognizerAudioSource> audioSource() override;
  std::shared_ptr<LiveChannelWindow> liveChannels() override;

 private:
  std::shared_ptr<MixedAudioProcessor> m_mixer;
  std::shared_ptr<RecognizerAudioSource> m_source;
};

}  // namespace brevio
