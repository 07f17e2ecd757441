#include "speech/whisper/MixedCaptureProcessor.h"

#include "audio/MixedAudioProcessor.h"
#include "recording/MeetingRecovery.h"

namespace brevio {
namespace {

QVector<float> toQVector(const std::vector<float>& samples) {
  return QVector<float>(samples.begin(), samples.end());
}

std::vector<float> toVector(const QVector<float>& samples) { return {samples.begin(), samples.end()}; }

MeetingTracks toMeetingTracks(const MixedAudioProcessor::Tracks& tracks) {
  return {tracks.mix, tracks.mic, tracks.system};
}

// The live buffer as a streaming transcriber reads it: by absolute sample
// numbers, so the mixer's trimming of old audio never shifts a window.
class MixedAudioSource final : public RecognizerAudioSource {
 public:
  explicit MixedAudioSource(std::shared_ptr<MixedAudioProcessor> mixer) : m_mixer(std::move(mixer)) {}

  qint64 sampleCount() const override { return m_mixer->capturedSampleCount(); }
  QVector<float> samples(qint64 from, qint64 to) const override {
    return toQVector(m_mixer->capturedSamples(static_cast<long>(from), static_cast<long>(to)));
  }

 private:
  std::shared_ptr<MixedAudioProcessor> m_mixer;
};

}  // namespace

MixedCaptureProcessor::MixedCaptureProcessor(std::shared_ptr<MixedAudioProcessor> mixer)
    : m_mixer(std::move(mixer)), m_source(std::make_shared<MixedAudioSource>(m_mixer)) {}

std::shared_ptr<CaptureProcessor> MixedCaptureProcessor::make() {
  return std::make_shared<MixedCaptureProcessor>(MixedAudioProcessor::make());
}

int MixedCaptureProcessor::abandonedAudioEngines() { return MixedAudioProcessor::abandonedShutdowns(); }

void MixedCaptureProcessor::setPreRoll(std::optional<std::pair<QVector<float>, QVector<float>>> preRoll) {
  if (!preRoll) return;
  m_mixer->setPreRoll({toVector(preRoll->first), toVector(preRoll->second)});
}

void MixedCaptureProcessor::setRecovery(std::shared_ptr<MeetingRecovery> recovery) {
  m_mixer->setRecovery(std::move(recovery));
}

void MixedCaptureProcessor::setOnLevel(std::function<void(float)> onLevel) { m_mixer->setOnLevel(std::move(onLevel)); }

void MixedCaptureProcessor::setOnSystemAudioStateChange(std::function<void(bool)> callback) {
  m_mixer->setOnSystemAudioStateChange(std::move(callback));
}

void MixedCaptureProcessor::setOnMicStateChange(std::function<void(MicState)> callback) {
  m_mixer->setOnMicStateChange(std::move(callback));
}

QCoro::Task<void> MixedCaptureProcessor::startLive(bool systemAudio, std::shared_ptr<AbandonFlag> abandon) {
  // The mixer watches a bare flag; share the engine's flag rather than copy it,
  // so raising it later still reaches the running start.
  MixedAudioProcessor::AbandonFlag flag;
  if (abandon) flag = std::shared_ptr<std::atomic<bool>>(abandon, &abandon->raised);
  std::shared_ptr<MixedAudioProcessor> mixer = m_mixer;
  co_await mixer->startLive(std::nullopt, systemAudio, flag);
}

void MixedCaptureProcessor::setPaused(bool paused) { m_mixer->setPaused(paused); }

CaptureProcessor::SystemAudioHealth MixedCaptureProcessor::systemAudioHealth() const {
  SystemAudioHealth health;
  health.active = m_mixer->isSystemAudioActive();
  health.grantProven = health.active && m_mixer->isSystemGrantProven();
  health.error = m_mixer->systemAudioError();
  return health;
}

bool MixedCaptureProcessor::retrySystemAudio() { return m_mixer->resumeSystemAudio(); }

std::optional<SystemAudioWindowCounters> MixedCaptureProcessor::watchdogWindow() {
  return m_mixer->systemAudioWindow();
}

void MixedCaptureProcessor::resetWatchdogWindow() { m_mixer->resetSystemAudioWindow(); }

void MixedCaptureProcessor::rebuildSystemTap(const QString& reason) { m_mixer->restartSystemAudio(reason); }

void MixedCaptureProcessor::startVoiceMeter(VoiceFramesCallback onVoice) {
  m_mixer->voiceMeter().start(m_mixer->voiceRing(), std::move(onVoice));
}

void MixedCaptureProcessor::stopVoiceMeter() { m_mixer->voiceMeter().stop(); }

void MixedCaptureProcessor::stop(std::function<void()> completion) { m_mixer->stopHardware(std::move(completion)); }

MeetingTracks MixedCaptureProcessor::abandonStop() { return toMeetingTracks(m_mixer->closeWithoutEngine()); }

MeetingTracks MixedCaptureProcessor::tracks() const { return toMeetingTracks(m_mixer->tracks()); }

qsizetype MixedCaptureProcessor::preRollMixSize() const {
  return static_cast<qsizetype>(m_mixer->preRollMix().size());
}

QVector<float> MixedCaptureProcessor::takePreRollMix() { return toQVector(m_mixer->takePreRollMix()); }

std::shared_ptr<RecognizerAudioSource> MixedCaptureProcessor::audioSource() { return m_source; }

std::shared_ptr<LiveChannelWindow> MixedCaptureProcessor::liveChannels() {
  // The window lives inside the mixer; sharing the mixer keeps it alive.
  return std::shared_ptr<LiveChannelWindow>(m_mixer, &m_mixer->liveChannels());
}

}  // namespace brevio
