#pragma once

#include "audio/MicState.h"
#include "platform/core/AsyncStream.h"
#include "platform/core/Clock.h"
#include "platform/core/SharedTask.h"
#include "platform/speech/ParakeetBackend.h"
#include "platform/speech/Recognizer.h"
#include "recording/MeetingEngine.h"
#include "speech/whisper/CaptureProcessor.h"
#include "speech/whisper/LiveSpeakerLines.h"
#include "speech/whisper/ModelLoadCoordinator.h"
#include "speech/whisper/TranscriptUpdate.h"
#include "speech/whisper/WhisperModelFiles.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace brevio {

class CaptureLease;
class WhisperEngine;

// Models of the Parakeet engine as the meeting engine holds them: the set
// the shared Parakeet recognizer loaded.
using ParakeetModels = ParakeetModelSet;

// What the meeting engine needs from folders above it or beside it; the
// application fills these in (tests fill them with fakes).
struct WhisperEngineHooks {
  std::function<std::shared_ptr<CaptureProcessor>()> makeProcessor;
  std::function<int()> abandonedAudioEngines;                // audio engines whose stop ran past its deadline
  std::function<void()> discardPreRoll;                      // the pre-roll capture lets go of its buffers
  std::function<QCoro::Task<void>()> waitForPreRollDevice;   // until the pre-roll capture released the input
  std::function<void(QString, QString)> track;               // a usage event (name, parameter)
  std::function<QCoro::Task<std::shared_ptr<ParakeetModels>>()> loadParakeet;
  std::function<QCoro::Task<QVector<TranscriptionResult>>(QVector<float>, std::shared_ptr<ParakeetModels>)>
      parakeetTranscribe;
  // The live stream of a Parakeet meeting over the engine's capture.
  std::function<AsyncStream<TranscriptUpdate>(WhisperEngine&)> parakeetLive;
  // Starts the live speaker memory over the capture's channels, writing into
  // the labels; none when it cannot run (its models failed to load).
  std::function<std::shared_ptr<LiveSpeakerMemory>(std::shared_ptr<LiveChannelWindow>,
                                                   std::shared_ptr<LiveSpeakerLabels>)>
      startSpeakerMemory;
};
WhisperEngineHooks& whisperEngineHooks();

// The configuration of a pipeline for a variant on a compute kind.
PipelineConfig makeWhisperPipeConfig(const QString& variant, PipeCompute compute);

// The decoding defaults shared by the live windows, the seed and the final pass.
DecodingOptions defaultDecodingOptions();

// Deletes a cached model that failed to load (unless a build of it succeeded
// since), then makes the fallback available. Concurrent heals of one model
// share one task. `deleting` absent: only the fallback is ensured.
QCoro::Task<void> healWhisperModel(std::optional<QString> deleting, QString fallback, FetchProgress onProgress);
QCoro::Task<void> ensureWhisperModel(QString variant, FetchProgress onProgress);
// Tries, without waiting for it, to download the real model over the
// variant's pocketsphinx stand-in; a failure is logged and the stand-in stays.
void replaceStandInInBackground(const QString& variant);

// The meeting engine: pipelines, the running capture, the live stream, the
// stop with its deadline and the final pass of one meeting at a time. It is
// serialised by living on the main thread: every operation runs there and
// other calls interleave only at its awaits; recognizer work leaves it.
class WhisperEngine : public QObject {
  Q_OBJECT

 public:
  explicit WhisperEngine(QObject* parent = nullptr);
  ~WhisperEngine() override;

  // Readies the engine for a meeting: loads the Parakeet models or the live
  // Whisper variant.
  QCoro::Task<void> prepare(MeetingEngine engine, FetchProgress onProgress = {});
  QString liveVariant() const;
  std::optional<QVector<int>> vocabularyPromptTokens();
  void setVocabulary(QStringList names) { m_vocabulary = std::move(names); }

  // Starts the meeting's capture; throws CaptureAlreadyActive,
  // CaptureSuperseded or the audio layer's start error.
  QCoro::Task<void> beginCapture(std::shared_ptr<MeetingRecovery> recovery, bool systemAudio,
                                 std::optional<std::pair<QVector<float>, QVector<float>>> preRoll, MeetingEngine engine,
                                 VoiceFramesCallback onVoice, std::function<void(float)> onLevel);

  // Model load and heal.
  QCoro::Task<void> loadModel(FetchProgress onProgress = {});
  // Loads the model, or, when it does not load and the built-in English
  // model is installed, runs on that instead and keeps why
  // (`standInBecause`). Each call while on it tries the model again.
  QCoro::Task<void> loadModelOrStandIn(FetchProgress onProgress = {});
  QCoro::Task<std::pair<PipelineHandle, QString>> cachedLoad(QString variant, FetchProgress onProgress = {});

  // Pipelines.
  QCoro::Task<PipelineHandle> buildPipeline(QString variant);
  QCoro::Task<PipelineHandle> buildPipeline(QString variant, PipeCompute compute);
  void scheduleAneUpgrade(QString variant);
  QCoro::Task<void> scheduleLargeSwap();
  QCoro::Task<void> pinLanguageFromLiveAudio();

  // Live transcription.
  AsyncStream<TranscriptUpdate> startLive();
  // None without labels or when the speaker memory cannot start.
  std::shared_ptr<LiveSpeakerMemory> startSpeakerMemory(std::shared_ptr<LiveChannelWindow> channels,
                                                        std::shared_ptr<LiveSpeakerLabels> labels);
  QCoro::Task<QString> seedFromPreRoll(std::function<void(QString)> onProgress);

  // Stop and batch bookkeeping.
  QCoro::Task<MeetingTracks> stop();
  QCoro::Task<void> waitForBatchIdle();
  QCoro::Task<QVector<TranscriptionResult>> trackBatch(SharedTask<QVector<TranscriptionResult>> task);
  static std::unique_ptr<ClockTimer> watchForWedge(const QString& label, qint64 seconds);

  // Final pass, reading the recording window by window.
  QCoro::Task<QVector<TranscriptionResult>> runFinalPass(TrackHandle samples, bool ignorePinnedLanguage,
                                                         MeetingEngine engine,
                                                         std::function<void(double)> onProgress = {});
  QCoro::Task<QVector<TranscriptionResult>> parakeetFinalPass(TrackHandle samples);
  QCoro::Task<void> moveFinalPassToLargeModel();
  void scheduleFinalPassRelease();
  void releaseFinalPassPipeIfIdle();

  // State, for the controller and tests.
  PipelineHandle pipe() const { return m_pipe; }
  // The loaded pipeline runs on the pocketsphinx stand-in.
  bool pipeIsStandIn() const { return m_pipe && m_pipeIsStandIn; }
  // Why the pipeline runs on the built-in English model although a model
  // is installed: the sentence its load failed with; none otherwise.
  std::optional<QString> standInBecause() const { return pipeIsStandIn() ? m_standInBecause : std::nullopt; }
  // A loaded pipeline a meeting can run on as it is: neither the built-in
  // model held for a model that failed to load, nor one built on stand-in
  // files that a downloaded model has replaced since.
  bool pipeIsCurrent() const;
  std::optional<QString> pipeVariant() const { return m_pipeVariant; }
  void setPipe(PipelineHandle pipe, std::optional<QString> variant);
  PipelineHandle anePipe() const { return m_anePipe; }
  std::optional<QString> anePipeVariant() const { return m_anePipeVariant; }
  void setAnePipe(PipelineHandle pipe, std::optional<QString> variant);
  std::optional<QString> pinnedLanguage() const { return m_pinnedLanguage; }
  void setPinnedLanguage(std::optional<QString> language) { m_pinnedLanguage = std::move(language); }
  MeetingEngine meetingEngine() const { return m_meetingEngine; }
  bool hasProcessor() const { return m_processor != nullptr; }
  std::shared_ptr<CaptureProcessor> processor() const { return m_processor; }
  bool hasStreamer() const { return m_streamer != nullptr; }
  bool isBatchRunning() const { return m_batchTask.isValid(); }
  bool hasLoadTask() const { return m_loadTask.isValid(); }
  qint64 captureGeneration() const { return m_captureGeneration; }
  bool stopDeadlineExpired() const { return m_stopDeadlineExpired; }
  bool finalPassPipe() const { return m_finalPassPipe; }
  void setFinalPassPipe(bool value) { m_finalPassPipe = value; }
  bool hasFinalPassRelease() const { return m_finalPassRelease != nullptr; }
  bool hasAneUpgrade() const { return m_aneUpgrade.isValid(); }
  SharedTask<Unit> aneUpgrade() const { return m_aneUpgrade; }
  bool liveOwnsPipe() const { return m_liveOwnsPipe; }
  int stopsBeforeTheClaim() const { return m_stopsBeforeTheClaim->load(); }
  bool hasParakeetModels() const { return m_parakeetModels != nullptr; }
  std::shared_ptr<ParakeetModels> parakeetModels() const { return m_parakeetModels; }
  // The meeting's capture processor, made when there is none yet; throws
  // "Transcription engine not loaded." when none can be made.
  std::shared_ptr<CaptureProcessor> liveProcessor();
  // A live loop started outside the engine (Parakeet), stopped by stop().
  void adoptLiveLoop(SharedTask<Unit> loop) { m_liveLoop = std::move(loop); }

 private:
  struct LiveContext;
  friend struct LiveContext;

  bool isBusyForSwap() const;
  bool liveSideBusy() const;
  QCoro::Task<void> buildAnePipe(QString variant);
  QCoro::Task<void> swapToAnePipe(QString variant, CancellationToken token);
  QCoro::Task<void> runLargeSwap();
  QCoro::Task<void> loadStandIn(QString because);
  static QCoro::Task<Unit> loadTaskBody(QPointer<WhisperEngine> engine, FetchProgress onProgress);
  static QCoro::Task<Unit> liveLoop(QPointer<WhisperEngine> engine, std::shared_ptr<LiveContext> context,
                                    CancellationToken token);
  static QCoro::Task<Unit> aneUpgradeBody(QPointer<WhisperEngine> engine, QString variant, CancellationToken token);
  static QCoro::Task<MeetingTracks> teardown(QPointer<WhisperEngine> engine, std::shared_ptr<StreamingTranscriber> streamer,
                                             std::shared_ptr<CaptureProcessor> processor, SharedTask<Unit> liveLoop,
                                             std::shared_ptr<CaptureLease> lease,
                                             std::shared_ptr<std::atomic<int>> stopsBeforeTheClaim);
  QCoro::Task<std::optional<MeetingTracks>> raceStopAgainstDeadline(QCoro::Task<MeetingTracks> teardownTask);
  QCoro::Task<void> waitWhileBatchRuns();

  PipelineHandle m_pipe;
  std::optional<QString> m_pipeVariant;
  bool m_pipeIsStandIn = false;  // built on the pocketsphinx stand-in
  std::optional<QString> m_standInBecause;
  std::shared_ptr<StreamingTranscriber> m_streamer;
  std::shared_ptr<CaptureProcessor> m_processor;
  qint64 m_captureGeneration = 0;
  std::shared_ptr<AbandonFlag> m_abandonStartup;
  std::shared_ptr<CaptureLease> m_captureLease;
  SharedTask<Unit> m_liveLoop;
  SharedTask<QVector<TranscriptionResult>> m_batchTask;
  qint64 m_batchId = 0;
  std::optional<QString> m_pinnedLanguage;
  MeetingEngine m_meetingEngine = MeetingEngine::whisper;
  std::shared_ptr<ParakeetModels> m_parakeetModels;
  QStringList m_vocabulary;
  std::optional<QVector<int>> m_vocabularyTokens;
  SharedTask<Unit> m_loadTask;
  SharedTask<Unit> m_largeSwap;
  PipelineHandle m_anePipe;
  std::optional<QString> m_anePipeVariant;
  SharedTask<Unit> m_aneUpgrade;
  bool m_finalPassPipe = false;
  std::unique_ptr<ClockTimer> m_finalPassRelease;
  bool m_liveOwnsPipe = false;
  std::shared_ptr<std::atomic<int>> m_stopsBeforeTheClaim = std::make_shared<std::atomic<int>>(0);
  bool m_stopDeadlineExpired = false;

 public:
  std::function<void(bool)> onSystemAudioStateChange;
  std::function<void(MicState)> onMicStateChange;
};

}  // namespace brevio
