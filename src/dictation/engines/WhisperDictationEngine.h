#pragma once

#include "dictation/audio/DictationMicTap.h"
#include "dictation/engines/DecodedPiece.h"
#include "dictation/TakeAudioMeasure.h"
#include "dictation/engines/DictationEngine.h"
#include "dictation/engines/LanguagePin.h"
#include "dictation/engines/VoicePauses.h"
#include "dictation/engines/WhisperTake.h"
#include "platform/core/Clock.h"
#include "platform/core/SharedTask.h"
#include "platform/speech/Recognizer.h"
#include "speech/parakeet/DecodeGate.h"
#include "speech/whisper/ModelLoadCoordinator.h"
#include "speech/whisper/WhisperModelFiles.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

class DictationRecognizer;

// Brings a Whisper model dictation can start on: the base variant first (a
// shipped copy is installed at once, else it is the smaller download, and
// the English stand-in takes its place when the hub cannot be reached),
// while the large model's own fetch runs beside it; the large one is waited
// for only when the base one cannot be had.
QCoro::Task<void> bringDictationModel(bool manual, FetchProgress onProgress);

// The dictation engine: a take's microphone, its samples and level updates,
// and on release the text, decoded on the engine's own Whisper pipeline (the
// large model, or the base copy when only that is installed: on a machine
// without any Whisper model, the pocketsphinx stand-in) or handed to a
// recognizer. Lives on the main thread; work that can arrive late carries
// the take's generation and is dropped once the engine moved on.
class WhisperDictationEngine final : public QObject, public DictationEngine {
  Q_OBJECT

 public:
  using MicStart = std::function<QCoro::Task<std::shared_ptr<DictationMicHandle>>(DictationMicTap::Config)>;
  using Preflight = std::function<QCoro::Task<void>()>;
  // The language of a decode: absent (the pinned one), present but none
  // (detect), or a two-letter code.
  using LanguageArgument = std::optional<std::optional<QString>>;

  struct Options {
    MicStart micStart;  // empty: the dictation microphone
    Preflight preflight;
    std::shared_ptr<DictationRecognizer> recognizer;
    std::function<double()> uptime;  // empty: dictationUptime()
    std::function<QCoro::Task<bool>()> microphoneAllowed;  // empty: whether the sound server offers a microphone
    // Decodes a routed take instead of the pipeline (tests).
    std::function<QCoro::Task<WhisperTake>(QVector<float>)> takeDecode;
  };

  struct Decoded {
    QString text;
    QVector<DecodedPiece> pieces;
  };

  static constexpr qsizetype kSampleRate = 16000;
  static constexpr qsizetype kRetainedAudioCap = 28'800'000;  // 1800 s
  static constexpr qsizetype kWindowSamples = 480'000;         // 30 s

  explicit WhisperDictationEngine(Options options = {}, QObject* parent = nullptr);
  ~WhisperDictationEngine() override;

  // The variant the engine loads: the large model when complete, else the
  // base copy when that is complete, else the large one (to be downloaded).
  static QString modelVariant();

  // DictationEngine
  QString name() const override;
  QCoro::Task<void> prepare() override;
  QCoro::Task<bool> isReady() override { co_return ready(); }
  // Without a recognizer a take records while the model arrives or loads.
  bool keepsEarlyTakes() const override { return !m_recognizer; }
  QCoro::Task<void> startSession(UpdateHandler onUpdate) override;
  QCoro::Task<QString> finishSession() override;
  QCoro::Task<void> cancelSession() override;
  QCoro::Task<DictationTakeReport> lastTake() override { co_return report(); }
  std::optional<QString> keepFinishingAudio() override;

  bool ready() const;
  DictationTakeReport report() const;
  std::optional<DictationTakeProfile> lastTakeProfile() const { return m_lastTakeProfile; }
  std::optional<DictationTakePhases> lastTakePhases() const { return m_lastTakePhases; }
  std::optional<QString> lastLanguage() const { return m_lastLanguage; }
  std::optional<QString> lastUnrecoveredAudioFile() const { return m_lastUnrecoveredAudioFile; }
  std::optional<QString> lastSilentInputName() const { return m_lastSilentInputName; }
  std::optional<SilentDictationTake> lastSilentTake() const { return m_lastSilentTake; }
  std::shared_ptr<ParkedTake> parkedTake() const { return m_parkedTake; }
  std::optional<QString> inputFallbackNotice() const { return m_inputFallbackNotice; }
  std::optional<DictationRouteSummary> routeSummary() const;
  bool liveTrusted() const;

  // Model load, heal and priming.
  // The one warm-up in flight: the model brought onto the disk when it is
  // not there, then loaded and primed; joined by every caller.
  SharedTask<Unit> readying();
  QCoro::Task<PipelineHandle> loadModel();
  QCoro::Task<void> primeFirstInference(PipelineHandle pipe);
  QCoro::Task<void> ensureWhisperForParkedTake();

  // Decoding.
  // `held`: the take as the pipeline decoded it while the key was held,
  // which finishes the decode of the same samples.
  using LanguageChooser = std::function<std::optional<QString>(const LanguageDetection&)>;
  // `choose`: when the decode is in no language yet, picks it from the
  // reading of the decode's own first window. `stop` ends it early (with
  // no text).
  QCoro::Task<Decoded> finalDecode(PipelineHandle pipe, QVector<float> samples, bool quiet, bool retry,
                                   LanguageArgument language, std::shared_ptr<HeldTranscription> held = nullptr,
                                   LanguageChooser choose = {}, CancellationToken stop = {});
  // A take's first final pass on its own pipeline, and the language reading
  // it was decoded from.
  struct FirstPass {
    Decoded decoded;
    std::optional<LanguageDetection> heard;
    // The language it was decoded in (none: the recognizer's own choice);
    // absent when the recognizer read no language for the pin to choose by.
    std::optional<std::optional<QString>> decodedIn;
  };
  // The first final pass of the take so far, begun when its voice paused.
  struct PassAtPause {
    qsizetype samples = 0;
    SharedTask<FirstPass> pass;
  };
  // `atPause`: the take's first pass as the pause before the key-up began
  // it, kept when no voice came after it and the pin as it stands now
  // decodes the take in the same language.
  QCoro::Task<QString> decodeTake(QVector<float> samples, std::optional<double> seconds,
                                  std::shared_ptr<HeldTranscription> held, PassAtPause atPause);
  QCoro::Task<QString> decodeTake(QVector<float> samples, std::optional<double> seconds,
                                  std::shared_ptr<HeldTranscription> held = nullptr) {
    return decodeTake(std::move(samples), seconds, std::move(held), PassAtPause());
  }
  // The samples the running take's pass at its last pause covers; 0 without one.
  qsizetype passAtPauseSamples() const { return m_passAtPause.pass.isValid() ? m_passAtPause.samples : 0; }
  QCoro::Task<std::pair<QVector<DecodedPiece>, int>> redecodeEmptyWindows(PipelineHandle pipe, QVector<float> samples,
                                                                          QVector<DecodedPiece> pieces,
                                                                          LanguageArgument language);
  QCoro::Task<void> detectLanguage(PipelineHandle pipe, QVector<float> samples, qsizetype at, bool finalUtterance,
                                   std::optional<qint64> generation, bool force);
  // The pin moved on by one reading of the take's audio up to sample `at`
  // (none: the recognizer read none), as the log tells it.
  void settleLanguage(const std::optional<LanguageDetection>& detection, qsizetype at, bool finalUtterance);
  // The take's language as the pin would settle it on the decode's own
  // reading, which it leaves in `heard` for settleLanguage.
  LanguageChooser takeLanguageChooser(std::shared_ptr<std::optional<LanguageDetection>> heard) const;
  // A preview tick's language read, once the window is long enough and the
  // take grew by a second since the last one, until the pin settles.
  QCoro::Task<void> detectLanguageIfDue(PipelineHandle pipe, QVector<float> window, qint64 generation);

  // Routed takes: the router queues whole takes on `takeGate()` with the
  // generation it read before; a decode abandoned past its deadline moves
  // the generation on, so the takes queued behind it are skipped.
  qint64 takeGeneration() const { return m_takeGeneration; }
  std::shared_ptr<DecodeGate> takeGate() const { return m_takeGate; }
  QCoro::Task<WhisperTake> transcribeRoutedTake(QVector<float> samples, bool bypassAllowlist, qint64 generation);
  void abandonRoutedDecode(qint64 generation);
  // The longer of two passes' texts by trimmed length; a tie keeps the first.
  static const Decoded& longerPass(const Decoded& first, const Decoded& second);

  // Live preview: every 0.9 s the latest 30 s of the take, decoded quietly.
  static constexpr Milliseconds kPreviewInterval{900};
  QCoro::Task<void> previewTick(qint64 generation);
  const QString& volatileText() const { return m_volatileText; }
  void recordSilentTake(const QVector<float>& samples, const TakeAudioMeasure& audio,
                        const std::optional<QString>& inputName, const std::optional<QString>& inputKind,
                        std::optional<double> held);

  // The running take, from outside the normal finish.
  void retainSamples(const QVector<float>& block, qint64 generation);
  void sessionFaulted(const QString& text, qint64 generation);
  QCoro::Task<void> awaitOrphanedDecode();
  QCoro::Task<void> holdPipe(SharedTask<Unit> task);

  // State, for the controller and tests.
  bool isRunning() const { return m_running; }
  qint64 sessionGeneration() const { return m_sessionGeneration; }
  PipelineHandle pipe() const { return m_pipe; }
  PipelineHandle anePipe() const { return m_anePipe; }
  std::optional<PipeCompute> pipeCompute() const { return m_pipeCompute; }
  bool isPrimed() const { return m_primed; }
  bool recognizerLoaded() const { return m_recognizerLoaded; }
  bool hasLoadTask() const { return m_loadTask.isValid(); }
  bool hasAneUpgrade() const { return m_aneUpgrade.isValid(); }
  bool hasOrphanedDecode() const { return m_orphanedDecode.isValid(); }
  int decodesInFlight() const { return m_decodesInFlight; }
  const QVector<float>& samples() const { return m_samples; }
  bool limitReached() const { return m_limitReached; }
  const LanguagePin::State& pin() const { return m_pin; }
  void setPin(LanguagePin::State pin) { m_pin = std::move(pin); }
  std::shared_ptr<DictationMicHandle> micTap() const { return m_micTap; }
  std::shared_ptr<HeldTranscription> heldDecode() const { return m_heldDecode; }
  std::optional<QString> sessionInputKind() const { return m_sessionInputKind; }

 private:
  QCoro::Task<void> ensureReady();
  static QCoro::Task<Unit> readyBody(QPointer<WhisperDictationEngine> engine);
  // Measures a 5 s take on the large model once for this hardware; a machine
  // too slow for it at key-up goes over to the base model when that is there.
  QCoro::Task<void> judgeLargeModel(PipelineHandle pipe);
  QCoro::Task<void> judgeLargeModelBesideBase();
  QCoro::Task<void> reloadOnWantedModel();
  QCoro::Task<void> switchToArrivedModel();
  // On the pocketsphinx stand-in: tries the real model's download again
  // (each take starts a try while none runs) and switches to it between
  // takes once it is there.
  void followStandIn();
  static QCoro::Task<void> replaceStandInThenSwitch(QPointer<WhisperDictationEngine> engine, QString variant);
  // A take that ended before the model was there: its audio parked on disk
  // and its text delivered once the warm-up is through.
  std::shared_ptr<ParkedTake> parkUntilReady(QVector<float> samples, std::optional<double> seconds,
                                             std::optional<QString> keptFile);
  static QCoro::Task<void> deliverWhenReady(QPointer<WhisperDictationEngine> engine, QVector<float> samples,
                                            std::optional<double> seconds,
                                            std::function<ParkedTake::Outcome()> failure,
                                            AsyncGate<ParkedTake::Outcome> gate);
  QCoro::Task<void> loadPipe(QString variant);
  QCoro::Task<void> buildFirstPipe(QString variant);
  QCoro::Task<void> buildPipe(QString variant, PipeCompute compute);
  void scheduleAneUpgrade(QString variant);
  static QCoro::Task<Unit> aneUpgrade(QPointer<WhisperDictationEngine> engine, QString variant,
                                      CancellationToken token);
  QCoro::Task<void> swapToAnePipe(QString variant, CancellationToken token);
  bool isBusy() const;
  void startHeldDecodeIfReady();
  void followVoice();
  void voiceResumed(const VoiceQuiet& quiet);
  void startPassAtPause();
  void dropPassAtPause();
  // Whether the pin calls for reading the take's language in its first pass.
  static bool needsLanguagePass(const LanguagePin::State& pin);
  QCoro::Task<FirstPass> firstPass(PipelineHandle pipe, QVector<float> samples, LanguagePin::State pin,
                                   std::shared_ptr<HeldTranscription> held, CancellationToken stop);
  // The language a first pass would decode in on the pin as it stands now,
  // given that pass's own reading; absent when that cannot be told.
  std::optional<std::optional<QString>> languageOfFirstPass(const std::optional<LanguageDetection>& heard) const;
  DictationMicTap::Config micHandlers(qint64 generation);
  void micLevel(const MicReading& reading, qint64 generation);
  void sendUpdate(float level, std::vector<VoiceFrame> frames, std::optional<QString> fault, bool limitReached);
  static QCoro::Task<Unit> previewLoop(QPointer<WhisperDictationEngine> engine, qint64 generation,
                                       CancellationToken token);
  QCoro::Task<void> recognizerPreviewTick(std::shared_ptr<DictationRecognizer> recognizer, qint64 generation);
  QVector<float> previewWindow() const;
  void showPreview(QString text);
  QCoro::Task<QString> recognizerFinalPass(QVector<float> samples, std::optional<double> seconds);
  QCoro::Task<QString> secondFinalPass(PipelineHandle pipe, QVector<float> samples, QString text);
  void keepLostAudio(const QVector<float>& samples);
  double uptime() const;
  QCoro::Task<std::optional<QString>> readWindowLanguage(PipelineHandle pipe, QVector<float> samples,
                                                         bool bypassAllowlist, QVector<DetectedLanguage>* detected);
  QCoro::Task<Decoded> decodeRoutedWindow(PipelineHandle pipe, QVector<float> window, std::optional<QString> language);

  MicStart m_micStart;
  Preflight m_preflight;
  std::shared_ptr<DictationRecognizer> m_recognizer;
  std::function<double()> m_uptime;
  std::function<QCoro::Task<bool>()> m_microphoneAllowed;

  std::function<QCoro::Task<WhisperTake>(QVector<float>)> m_takeDecode;
  qint64 m_takeGeneration = 0;
  std::shared_ptr<DecodeGate> m_takeGate = std::make_shared<DecodeGate>();
  std::shared_ptr<ParkedTake> m_parkedTake;
  PipelineHandle m_pipe;
  QString m_pipeVariant;  // the variant m_pipe was loaded for
  bool m_pipeIsStandIn = false;  // m_pipe runs on the pocketsphinx stand-in
  // What decodes, as the log names it: a stand-in take is not Whisper's.
  QString decoderName() const {
    return m_pipeIsStandIn ? QStringLiteral("the pocketsphinx stand-in") : QStringLiteral("whisper");
  }
  bool m_replacingStandIn = false;
  std::optional<PipeCompute> m_pipeCompute;
  const void* m_warmPipe = nullptr;  // identity only
  std::optional<DictationTakeProfile> m_lastTakeProfile;
  std::optional<DictationTakePhases> m_lastTakePhases;
  SharedTask<Unit> m_loadTask;
  SharedTask<Unit> m_readying;
  std::shared_ptr<DictationMicHandle> m_micTap;
  QVector<float> m_samples;
  QVector<float> m_finishingSamples;  // the take whose final decode runs
  // The running take fed to the pipeline as it is captured, when the
  // pipeline decodes ahead (the pocketsphinx stand-in).
  std::shared_ptr<HeldTranscription> m_heldDecode;
  bool m_heldDecodeAsked = false;  // the pipeline was asked for one this take
  bool m_limitReached = false;
  SharedTask<Unit> m_previewTask;
  CancellationToken m_previewCancel;  // the running preview loop's
  // The voice of the running take: a pause wakes the preview (stopping the
  // decode it runs) for a decode of the whole take that the key-up may keep.
  VoicePauseWatch m_voiceWatch;
  bool m_pauseDue = false;
  CancellationSource m_previewWake;  // ends the preview loop's sleep
  CancellationSource m_tickStop;     // stops the running preview tick's decode
  qsizetype m_previewedUpTo = 0;     // the take's length when the last preview decode began
  PassAtPause m_passAtPause;
  SharedTask<Unit> m_orphanedDecode;
  int m_decodesInFlight = 0;
  QString m_finalized;
  QString m_volatileText;
  float m_level = 0;
  UpdateHandler m_onUpdate;
  bool m_running = false;
  std::optional<qint64> m_startingGeneration;
  qint64 m_sessionGeneration = 0;
  LanguagePin::State m_pin;
  std::optional<QString> m_lastLanguage;
  std::optional<QString> m_lastUnrecoveredAudioFile;
  std::optional<QString> m_lastSilentInputName;
  std::optional<SilentDictationTake> m_lastSilentTake;
  std::optional<QString> m_sessionInputKind;
  std::optional<QString> m_inputFallbackNotice;
  std::optional<QString> m_sessionInputName;
  qsizetype m_lastDetectSamples = 0;
  std::optional<double> m_sessionStartedUptime;
  bool m_primed = false;
  bool m_recognizerLoaded = false;
  PipelineHandle m_anePipe;
  SharedTask<Unit> m_aneUpgrade;
};

}  // namespace brevio
