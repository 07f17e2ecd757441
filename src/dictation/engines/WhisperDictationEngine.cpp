#include "dictation/engines/WhisperDictationEngine.h"

#include "audio/AudioPermissions.h"
#include "dictation/DictationLog.h"
#include "dictation/KeptDictationAudio.h"
#include "dictation/engines/DictationLanguageSettings.h"
#include "dictation/engines/DictationModelVerdict.h"
#include "dictation/engines/DictationRecognizer.h"
#include "dictation/engines/DictationRouter.h"
#include "dictation/engines/DecodeLeadIn.h"
#include "dictation/engines/DictationTakeChecks.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/ThreadContext.h"
#include "speech/whisper/WhisperErrors.h"
#include "speech/whisper/WhisperLargeDownload.h"
#include "speech/whisper/WhisperModelFiles.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace brevio {


namespace {

QCoro::Task<std::shared_ptr<DictationMicHandle>> openDictationMic(DictationMicTap::Config config) {
  auto tap = DictationMicTap::make();
  co_await tap->start(std::move(config));
  co_return tap;
}

// Hands the work to the main thread, where the engine lives.
template <typename Work>
void onMain(Work&& work) {
  postTo(QCoreApplication::instance(), std::forward<Work>(work));
}

}  // namespace

WhisperDictationEngine::WhisperDictationEngine(Options options, QObject* parent)
    : QObject(parent),
      m_micStart(options.micStart ? std::move(options.micStart) : MicStart(openDictationMic)),
      m_preflight(std::move(options.preflight)),
      m_recognizer(std::move(options.recognizer)),
      m_uptime(std::move(options.uptime)),
      m_microphoneAllowed(options.microphoneAllowed ? std::move(options.microphoneAllowed)
                                                    : std::function<QCoro::Task<bool>()>(AudioPermissions::requestMicrophone)),
      m_takeDecode(std::move(options.takeDecode)) {
  if (auto router = std::dynamic_pointer_cast<DictationRouter>(m_recognizer)) router->attach(this);
  // Warm-up in the background; it loads but does not prime (prepare() does).
  QPointer<WhisperDictationEngine> self(this);
  auto warmUp = [](QPointer<WhisperDictationEngine> engine) -> QCoro::Task<void> {
    co_await yieldOnce();
    if (!engine) co_return;
    try {
      if (engine->m_recognizer) {
        auto recognizer = engine->m_recognizer;
        co_await recognizer->prepare();
        if (engine) engine->m_recognizerLoaded = true;
      } else {
        co_await engine->loadModel();
      }
    } catch (...) {
    }
  };
  auto running = warmUp(self);
  Q_UNUSED(running);
  // The large model that arrives after the first load takes over, as in
  // the meeting engine, once no take holds the pipeline.
  if (!m_recognizer) {
    WhisperLargeDownload::shared().onReady([self] {
      if (!self) return;
      auto switching = self->switchToArrivedModel();
      Q_UNUSED(switching);
    });
  }
}

WhisperDictationEngine::~WhisperDictationEngine() {
  if (m_aneUpgrade.isValid()) m_aneUpgrade.cancel();
  dropPassAtPause();
  if (m_heldDecode) m_heldDecode->cancel();
  if (m_micTap) m_micTap->stop();
}

double WhisperDictationEngine::uptime() const {
  return m_uptime ? m_uptime() : dictationUptime();
}

QString WhisperDictationEngine::modelVariant() {
  const QString large = QString::fromLatin1(kWhisperLarge);
  const QString base = QString::fromLatin1(kWhisperBase);
  if (whisperModelIsComplete(large)) {
    // Dictation takes the large model only once the speed check found it
    // fast enough at key-up on this machine; until then, and on a machine
    // too slow for it, it dictates on base.
    const std::optional<DictationModelVerdict> verdict = storedDictationModelVerdict();
    if ((!verdict || !verdict->largeFits()) && whisperModelIsComplete(base)) return base;
    return large;
  }
  if (whisperModelIsComplete(base)) return base;
  return large;
}

QString WhisperDictationEngine::name() const {
  if (std::dynamic_pointer_cast<DictationRouter>(m_recognizer)) return DictationRouter::name();
  return m_recognizer ? QStringLiteral("whisper with a recognizer") : QStringLiteral("whisper (%1)").arg(modelVariant());
}

std::optional<DictationRouteSummary> WhisperDictationEngine::routeSummary() const {
  return m_recognizer ? m_recognizer->routeSummary() : std::nullopt;
}

DictationTakeReport WhisperDictationEngine::report() const {
  DictationTakeReport report;
  report.lastTakeProfile = m_lastTakeProfile;
  report.lastTakePhases = m_lastTakePhases;
  report.lastLanguage = m_lastLanguage;
  report.lastUnrecoveredAudioFile = m_lastUnrecoveredAudioFile;
  report.lastSilentInputName = m_lastSilentInputName;
  report.lastSilentTake = m_lastSilentTake;
  report.parkedTake = m_parkedTake;
  report.inputFallbackNotice = m_inputFallbackNotice;
  report.routeSummary = routeSummary();
  report.liveTrusted = liveTrusted();
  return report;
}

bool WhisperDictationEngine::liveTrusted() const { return m_recognizer ? m_recognizer->liveTrusted() : true; }

QCoro::Task<void> WhisperDictationEngine::prepare() {
  QPointer<WhisperDictationEngine> self(this);
  try {
    if (m_recognizer) {
      auto recognizer = m_recognizer;
      co_await recognizer->prepare();
      if (self) m_recognizerLoaded = true;
    } else {
      co_await readying().settle();
    }
  } catch (...) {
    // The engine simply stays not ready.
  }
}

bool WhisperDictationEngine::ready() const {
  if (m_recognizer) return m_recognizerLoaded;
  return m_pipe ? m_primed : false;
}

QCoro::Task<void> WhisperDictationEngine::ensureReady() {
  if (m_preflight) {
    co_await m_preflight();
    co_return;
  }
  QPointer<WhisperDictationEngine> self(this);
  if (m_recognizer) {
    auto recognizer = m_recognizer;
    if (!recognizer->isInstalled()) {
      recognizer->requestInstall();
      throw DictationEngineError::unavailable(QStringLiteral("the Parakeet model isn't installed"));
    }
    {
      const auto allowed = m_microphoneAllowed;
      if (!co_await allowed()) throw DictationEngineError::microphoneDenied();
    }
    bool prepared = true;
    try {
      co_await recognizer->prepare();
    } catch (...) {
      prepared = false;
    }
    if (!prepared) throw DictationEngineError::unavailable(QStringLiteral("the dictation model couldn't load"));
    if (self) m_recognizerLoaded = true;
    co_return;
  }
  // The take records while the model arrives or loads; the finish parks
  // its audio until the warm-up is through.
  if (!m_pipe) {
    const SharedTask<Unit> warming = readying();
    Q_UNUSED(warming);
  }
  const auto allowed = m_microphoneAllowed;
  if (!co_await allowed()) throw DictationEngineError::microphoneDenied();
}

DictationMicTap::Config WhisperDictationEngine::micHandlers(qint64 generation) {
  QPointer<WhisperDictationEngine> self(this);
  DictationMicTap::Config config;
  config.level = [self, generation](MicReading reading) {
    onMain([self, generation, reading = std::move(reading)] {
      if (self) self->micLevel(reading, generation);
    });
  };
  config.sink = [self, generation](const std::vector<float>& block) {
    if (block.empty()) return;
    QVector<float> copy(block.begin(), block.end());
    onMain([self, generation, copy = std::move(copy)] {
      if (self) self->retainSamples(copy, generation);
    });
  };
  config.onFault = [self, generation](QString text) {
    onMain([self, generation, text = std::move(text)] {
      if (self) self->sessionFaulted(text, generation);
    });
  };
  return config;
}

void WhisperDictationEngine::micLevel(const MicReading& reading, qint64 generation) {
  if (!m_running || m_sessionGeneration != generation) return;
  m_level = reading.level;
  sendUpdate(m_level, reading.frames, std::nullopt, false);
}

void WhisperDictationEngine::sendUpdate(float level, std::vector<VoiceFrame> frames, std::optional<QString> fault,
                                        bool limitReached) {
  if (!m_onUpdate) return;
  DictationUpdate update;
  update.finalized = m_finalized;
  update.volatileText = m_volatileText;
  update.level = level;
  update.frames = std::move(frames);
  update.fault = std::move(fault);
  update.limitReached = limitReached;
  m_onUpdate(update);
}

QCoro::Task<void> WhisperDictationEngine::startSession(UpdateHandler onUpdate) {
  const qint64 g = m_sessionGeneration;
  if (m_running || m_startingGeneration == g) throw DictationEngineError::sessionAlreadyRunning();
  m_startingGeneration = g;
  QPointer<WhisperDictationEngine> self(this);
  const auto clearStarting = [this, g] {
    if (m_startingGeneration == g) m_startingGeneration.reset();
  };
  const auto cancelledWhile = [&](const char* what) {
    clearStarting();
    return DictationEngineError::sessionFailed(QStringLiteral("the dictation session was cancelled while ") +
                                               QLatin1String(what));
  };

  std::exception_ptr failure;
  try {
    co_await ensureReady();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) throw DictationEngineError::sessionFailed(QStringLiteral("the dictation engine went away"));
  if (failure) {
    clearStarting();
    std::rethrow_exception(failure);
  }
  if (m_sessionGeneration != g) throw cancelledWhile("the engine was starting up");
  followStandIn();

  m_samples.clear();
  m_limitReached = false;
  m_finalized.clear();
  m_volatileText.clear();
  m_level = 0;
  m_pin = LanguagePin::State{};
  m_lastDetectSamples = 0;
  m_voiceWatch.reset();
  m_pauseDue = false;
  m_previewedUpTo = 0;
  dropPassAtPause();
  m_sessionStartedUptime = uptime();
  m_onUpdate = std::move(onUpdate);

  if (m_recognizer) {
    auto recognizer = m_recognizer;
    co_await recognizer->beginTake();
    if (!self) co_return;
    qCInfo(lcDictation).noquote() << "dictation: parakeet session, language left to the model";
  } else if (const auto language = explicitDictationLanguage()) {
    m_pin = LanguagePin::State::forcedTo(language->code);
    qCInfo(lcDictation).noquote()
        << QStringLiteral("dictation: whisper session language %1 (%2)").arg(language->code, language->source);
  } else {
    QStringList candidates = dictationLanguageCandidates();
    candidates.sort();
    qCInfo(lcDictation).noquote()
        << QStringLiteral("dictation: whisper session, language auto-detected from the audio (candidates: %1)")
               .arg(candidates.join(QStringLiteral(", ")));
  }

  std::shared_ptr<DictationMicHandle> handle;
  try {
    const MicStart micStart = m_micStart;
    DictationMicTap::Config handlers = micHandlers(g);
    QCoro::Task<std::shared_ptr<DictationMicHandle>> opening = micStart(std::move(handlers));
    handle = co_await std::move(opening);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) {
    if (handle) handle->stop();
    throw DictationEngineError::sessionFailed(QStringLiteral("the dictation engine went away"));
  }
  if (failure) {
    if (m_sessionGeneration == g) m_onUpdate = nullptr;
    clearStarting();
    std::rethrow_exception(failure);
  }
  if (m_sessionGeneration != g) {
    qCInfo(lcDictation).noquote()
        << "dictation: the mic finished opening after the session was cancelled — tap closed";
    handle->stop();
    throw cancelledWhile("the mic was opening");
  }
  m_micTap = handle;
  m_heldDecodeAsked = false;
  startHeldDecodeIfReady();
  m_running = true;

  if (auto tap = std::dynamic_pointer_cast<DictationMicTap>(handle)) {
    const DictationMicTap::Identity identity = co_await tap->identify();
    if (!self) co_return;
    if (m_sessionGeneration == g) {
      m_sessionInputName = identity.inputName;
      m_sessionInputKind = identity.inputKind;
      m_inputFallbackNotice = identity.inputFallbackNotice;
    }
  } else {
    m_sessionInputName.reset();
    m_sessionInputKind.reset();
    m_inputFallbackNotice.reset();
  }
  if (m_sessionGeneration != g) throw cancelledWhile("the mic was being identified");

  co_await awaitOrphanedDecode();
  if (!self) co_return;
  if (m_sessionGeneration != g) throw cancelledWhile("an earlier decode was still running");
  m_previewTask = SharedTask<Unit>::start(
      [self, g](CancellationToken token) { return previewLoop(self, g, std::move(token)); });
  clearStarting();
}

QCoro::Task<QString> WhisperDictationEngine::finishSession() {
  const qint64 g0 = m_sessionGeneration;
  m_sessionGeneration += 1;
  if (!m_running) throw DictationEngineError::noSessionRunning();
  QPointer<WhisperDictationEngine> self(this);

  m_running = false;
  // Whatever ends this finish, the held decode and the pass begun at the
  // last pause serve this take alone.
  const std::shared_ptr<HeldTranscription> held = std::exchange(m_heldDecode, nullptr);
  const PassAtPause atPause = std::exchange(m_passAtPause, {});
  const auto dropHeld = [held, atPause] {
    if (held) held->cancel();
    if (atPause.pass.isValid()) atPause.pass.cancel();
  };
  m_lastTakeProfile.reset();
  m_parkedTake.reset();
  m_lastTakePhases.reset();
  if (auto handle = std::exchange(m_micTap, nullptr)) handle->stop();
  const double recordingStopped = uptime();

  if (SharedTask<Unit> preview = std::exchange(m_previewTask, {}); preview.isValid()) {
    preview.cancel();
    co_await holdPipe(preview);
    if (!self) {
      dropHeld();
      co_return QString();
    }
  }
  co_await awaitOrphanedDecode();
  if (!self) {
    dropHeld();
    co_return QString();
  }
  if (m_running || m_sessionGeneration != g0 + 1 || m_startingGeneration == g0 + 1) {
    dropHeld();
    throw DictationEngineError::sessionFailed(
        QStringLiteral("a newer dictation took over while this one was still decoding"));
  }

  const QVector<float> samples = std::exchange(m_samples, {});
  m_limitReached = false;
  m_lastUnrecoveredAudioFile.reset();
  m_lastSilentInputName.reset();
  m_lastSilentTake.reset();
  // The notice the microphone gave at the start stays for the controller to
  // read after this finish; the next start replaces it.
  const std::optional<QString> inputName = std::exchange(m_sessionInputName, std::nullopt);
  const std::optional<QString> inputKind = std::exchange(m_sessionInputKind, std::nullopt);
  std::optional<double> heldSeconds;
  if (m_sessionStartedUptime) heldSeconds = uptime() - *m_sessionStartedUptime;
  m_sessionStartedUptime.reset();
  m_onUpdate = nullptr;
  m_level = 0;
  m_volatileText.clear();
  m_finalized.clear();

  const TakeAudioMeasure audio = measureTake(samples);
  const double audioReady = uptime();
  if (!holdsSpeech(audio)) {
    qCInfo(lcDictation).noquote()
        << QStringLiteral("dictation: silent take (%1 samples, %2) from").arg(samples.size()).arg(takeAudioLevels(audio))
        << Masked(inputName.value_or(QStringLiteral("unknown mic"))) << "— not decoded";
    dropHeld();
    recordSilentTake(samples, audio, inputName, inputKind, heldSeconds);
    co_return QString();
  }
  if (samples.size() < 8000) {
    dropHeld();
    m_pin = LanguagePin::State{};
    m_lastDetectSamples = 0;
    co_return QString();
  }
  if (!m_recognizer && !m_pipe) {
    dropHeld();
    m_parkedTake = parkUntilReady(samples, heldSeconds, std::nullopt);
    co_return QString();
  }

  const auto decode = [self, samples, heldSeconds, held, atPause](CancellationToken) {
    return [](QPointer<WhisperDictationEngine> engine, QVector<float> take, std::optional<double> seconds,
              std::shared_ptr<HeldTranscription> heldDecode, PassAtPause pause) -> QCoro::Task<QString> {
      if (!engine) co_return QString();
      QCoro::Task<QString> decoding = engine->decodeTake(std::move(take), seconds, std::move(heldDecode), std::move(pause));
      co_return co_await std::move(decoding);
    }(self, samples, heldSeconds, held, atPause);
  };
  const SharedTask<QString> decoding = SharedTask<QString>::start(decode);
  const SharedTask<Unit> holding = SharedTask<Unit>::start([decoding](CancellationToken) -> QCoro::Task<Unit> {
    co_await decoding.settle();
    co_return Unit{};
  });
  m_finishingSamples = samples;
  co_await holdPipe(holding);
  QString text = co_await decoding.wait();
  dropHeld();
  if (!self) co_return text;
  m_finishingSamples.clear();

  if (!m_recognizer && isNearFloor(audio) && isKnownSilencePhrase(text)) {
    qCInfo(lcDictation).noquote()
        << QStringLiteral("dictation: near-floor take (%1) decoded to a known silence phrase — dropped")
               .arg(takeAudioLevels(audio));
    recordSilentTake(samples, audio, inputName, inputKind, heldSeconds);
    co_return QString();
  }
  m_lastTakePhases = DictationTakePhases{recordingStopped, audioReady, std::nullopt, uptime()};
  co_return text;
}

std::optional<QString> WhisperDictationEngine::keepFinishingAudio() {
  if (m_finishingSamples.isEmpty()) return std::nullopt;
  return parkDictationAudio({m_finishingSamples.constData(), std::size_t(m_finishingSamples.size())},
                            Clock::shared().now(), double(kSampleRate));
}

QCoro::Task<void> WhisperDictationEngine::cancelSession() {
  m_sessionGeneration += 1;
  if (auto held = std::exchange(m_heldDecode, nullptr)) held->cancel();
  dropPassAtPause();
  if (!m_running) co_return;
  m_running = false;
  if (auto handle = std::exchange(m_micTap, nullptr)) handle->stop();
  if (SharedTask<Unit> preview = std::exchange(m_previewTask, {}); preview.isValid()) {
    preview.cancel();
    m_orphanedDecode = preview;
  }
  m_samples.clear();
  m_limitReached = false;
  m_finalized.clear();
  m_volatileText.clear();
  m_level = 0;
  m_pin = LanguagePin::State{};
  m_lastDetectSamples = 0;
  m_onUpdate = nullptr;
}

void WhisperDictationEngine::retainSamples(const QVector<float>& block, qint64 generation) {
  if (!m_running || generation != m_sessionGeneration || m_limitReached) return;
  if (m_samples.size() >= kRetainedAudioCap) return;
  startHeldDecodeIfReady();
  const qsizetype room = kRetainedAudioCap - m_samples.size();
  if (block.size() < room) {
    m_samples += block;
    if (m_heldDecode) m_heldDecode->append(block);
    followVoice();
    return;
  }
  m_samples += block.first(room);
  if (m_heldDecode) m_heldDecode->append(block.first(room));
  followVoice();
  m_limitReached = true;
  qCInfo(lcDictation).noquote()
      << QStringLiteral("dictation: retained-audio cap reached (%1s) — ending the session with everything captured")
             .arg(kRetainedAudioCap / kSampleRate);
  sendUpdate(m_level, {}, std::nullopt, true);
}

void WhisperDictationEngine::followVoice() {
  const bool paused = m_voiceWatch.follow(m_samples);
  if (const std::optional<VoiceQuiet> quiet = m_voiceWatch.takeResumed()) voiceResumed(*quiet);
  if (!paused) return;
  // Every word said yet is in the take so far: its decode comes now, in
  // place of the one the preview runs, and may be the take's text.
  m_tickStop.cancel();
  if (!m_recognizer) {
    startPassAtPause();
    return;
  }
  m_pauseDue = true;
  m_previewWake.cancel();
}

// What was begun at the pause no longer holds every word: a pass of
// Whisper's own stops at once (within its decoding step) rather than hold
// the pool from the preview's and the key-up's; the recognizer decides what
// of its own it keeps.
void WhisperDictationEngine::voiceResumed(const VoiceQuiet& quiet) {
  if (m_recognizer) {
    m_recognizer->voiceResumed(quiet);
    return;
  }
  dropPassAtPause();
}

// The take's first final pass, as the key-up would begin it now; its text
// is the preview's meanwhile. Only for a take of one window: a longer one
// is read by voice in windows of its own at the key-up.
void WhisperDictationEngine::startPassAtPause() {
  dropPassAtPause();
  const PipelineHandle pipe = m_pipe;
  if (!pipe || m_heldDecode || m_samples.size() < kSampleRate / 2 || m_samples.size() > kWindowSamples) return;
  QPointer<WhisperDictationEngine> self(this);
  const QVector<float> soFar = m_samples;
  const LanguagePin::State pin = m_pin;
  const qint64 generation = m_sessionGeneration;
  const SharedTask<FirstPass> pass = SharedTask<FirstPass>::start(
      [self, pipe, soFar, pin](CancellationToken stop) -> QCoro::Task<FirstPass> {
        if (!self) throw TaskCancelled();
        QCoro::Task<FirstPass> passing = self->firstPass(pipe, withDecodeLeadIn(soFar), pin, nullptr, stop);
        FirstPass made = co_await std::move(passing);
        if (stop.isCancelled()) throw TaskCancelled();
        co_return made;
      });
  m_passAtPause = PassAtPause{soFar.size(), pass};
  m_previewedUpTo = soFar.size();  // the preview's text comes from it
  auto previewing = [](QPointer<WhisperDictationEngine> engine, SharedTask<FirstPass> running, QVector<float> heard,
                       qint64 take) -> QCoro::Task<void> {
    try {
      QCoro::Task<FirstPass> waiting = running.wait();
      const FirstPass made = co_await std::move(waiting);
      if (!engine || !engine->m_running || engine->m_sessionGeneration != take ||
          !(engine->m_passAtPause.pass == running))
        co_return;
      QString text = made.decoded.text;
      if (isNearFloor(measureTake(heard)) && isKnownSilencePhrase(text)) text.clear();
      engine->showPreview(std::move(text));
    } catch (...) {
    }
  }(self, pass, soFar, generation);
  Q_UNUSED(previewing);
}

void WhisperDictationEngine::dropPassAtPause() {
  if (const PassAtPause dropped = std::exchange(m_passAtPause, {}); dropped.pass.isValid()) dropped.pass.cancel();
}

// Also for a model that came during the take: it catches up on what was
// said so far and goes on with the take.
void WhisperDictationEngine::startHeldDecodeIfReady() {
  if (m_heldDecodeAsked || m_recognizer || !m_pipe) return;
  m_heldDecodeAsked = true;
  m_heldDecode = m_pipe->startHeldTranscription();
  if (m_heldDecode && !m_samples.isEmpty()) m_heldDecode->append(m_samples);
}

void WhisperDictationEngine::sessionFaulted(const QString& text, qint64 generation) {
  if (!m_running || generation != m_sessionGeneration) return;
  qCCritical(lcDictation).noquote() << QStringLiteral("dictation: session faulted — %1").arg(text);
  sendUpdate(0, {}, text, false);
}

QCoro::Task<void> WhisperDictationEngine::awaitOrphanedDecode() {
  if (!m_orphanedDecode.isValid()) co_return;
  QPointer<WhisperDictationEngine> self(this);
  const SharedTask<Unit> orphan = m_orphanedDecode;
  const double started = uptime();
  co_await orphan.settle();
  if (!self) co_return;
  if (m_orphanedDecode == orphan) m_orphanedDecode = {};
  const double waited = uptime() - started;
  if (waited > 0.05) {
    qCInfo(lcDictation).noquote()
        << QStringLiteral("dictation: waited %1s for a cancelled session's decode to let go of the pipe")
               .arg(QString::asprintf("%.2f", waited));
  }
}

QCoro::Task<void> WhisperDictationEngine::holdPipe(SharedTask<Unit> task) {
  QPointer<WhisperDictationEngine> self(this);
  co_await awaitOrphanedDecode();
  if (!self) co_return;
  m_orphanedDecode = task;
  co_await task.settle();
  if (!self) co_return;
  if (m_orphanedDecode == task) m_orphanedDecode = {};
}

}  // namespace brevio
