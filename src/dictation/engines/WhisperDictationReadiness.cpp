// The engine's readiness for takes that come before its model: one warm-up
// that brings the model onto the disk, loads and primes it, and the takes
// that ended before it was through, parked on disk and decoded after it.
#include "dictation/DictationLog.h"
#include "dictation/KeptDictationAudio.h"
#include "dictation/engines/DictationModelVerdict.h"
#include "dictation/engines/DictationRouter.h"
#include "dictation/engines/WhisperDictationEngine.h"
#include "platform/core/FailureText.h"
#include "platform/core/Log.h"
#include "speech/whisper/WhisperEngine.h"
#include "speech/whisper/WhisperLargeDownload.h"
#include "speech/whisper/WhisperModelFiles.h"

#include <QElapsedTimer>

namespace brevio {

QCoro::Task<void> bringDictationModel(bool manual, FetchProgress onProgress) {
  WhisperLargeDownload::shared().startFetch(false);
  std::exception_ptr baseFailure;
  try {
    co_await ensureWhisperModel(QString::fromLatin1(kWhisperBase), onProgress);
  } catch (...) {
    baseFailure = std::current_exception();
  }
  if (!baseFailure) co_return;
  qCInfo(lcDictation).noquote() << QStringLiteral("dictation: the base model could not be had (%1) — waiting for the large one")
                                       .arg(failureText(baseFailure));
  QCoro::Task<void> large = WhisperLargeDownload::shared().fetch(manual, std::move(onProgress));
  co_await std::move(large);
}

SharedTask<Unit> WhisperDictationEngine::readying() {
  if (m_readying.isValid() && !m_readying.isDone()) return m_readying;
  QPointer<WhisperDictationEngine> self(this);
  m_readying = SharedTask<Unit>::start([self](CancellationToken) { return readyBody(self); });
  return m_readying;
}

QCoro::Task<Unit> WhisperDictationEngine::readyBody(QPointer<WhisperDictationEngine> engine) {
  co_await yieldOnce();
  if (!engine) co_return Unit{};
  if (!engine->m_pipe && !whisperModelIsComplete(modelVariant())) {
    QCoro::Task<void> bringing = bringDictationModel(false, {});
    co_await std::move(bringing);
    if (!engine) co_return Unit{};
  }
  QCoro::Task<PipelineHandle> loading = engine->loadModel();
  PipelineHandle pipe = co_await std::move(loading);
  if (!engine) co_return Unit{};
  QCoro::Task<void> priming = engine->primeFirstInference(pipe);
  co_await std::move(priming);
  if (engine && engine->m_pipeVariant == QLatin1String(kWhisperLarge) && !storedDictationModelVerdict()) {
    QCoro::Task<void> judging = engine->judgeLargeModel(pipe);
    co_await std::move(judging);
  } else if (engine && whisperModelIsComplete(QString::fromLatin1(kWhisperLarge)) && !storedDictationModelVerdict()) {
    QCoro::Task<void> judging = engine->judgeLargeModelBesideBase();
    co_await std::move(judging);
  }
  co_return Unit{};
}

// Dictation stays on base while the large model is timed on a pipeline of
// its own; only a large model fast enough here takes dictation over.
QCoro::Task<void> WhisperDictationEngine::judgeLargeModelBesideBase() {
  QPointer<WhisperDictationEngine> self(this);
  const QString large = QString::fromLatin1(kWhisperLarge);
  PipelineHandle pipe;
  try {
    pipe = co_await speechRecognizer().buildPipeline(makeWhisperPipeConfig(large, PipeCompute::gpu));
  } catch (const std::exception& error) {
    dictationLog(QStringLiteral("the speed check could not build %1: %2").arg(large, QString::fromUtf8(error.what())));
    co_return;  // judged again at the next warm-up
  }
  if (!self || !pipe) co_return;
  co_await judgeLargeModel(pipe);
  pipe.reset();
  const std::optional<DictationModelVerdict> verdict = storedDictationModelVerdict();
  if (!self || !verdict || !verdict->largeFits() || isBusy()) co_return;
  dictationLog(QStringLiteral("dictation switches to %1 from %2").arg(large, m_pipeVariant));
  co_await reloadOnWantedModel();
}

// Drops the pipe and loads and primes the model dictation wants now.
QCoro::Task<void> WhisperDictationEngine::reloadOnWantedModel() {
  QPointer<WhisperDictationEngine> self(this);
  m_pipe.reset();
  m_pipeCompute.reset();
  m_warmPipe = nullptr;
  m_primed = false;
  QCoro::Task<PipelineHandle> loading = loadModel();
  PipelineHandle pipe = co_await std::move(loading);
  if (!self) co_return;
  QCoro::Task<void> priming = primeFirstInference(pipe);
  co_await std::move(priming);
}

QCoro::Task<void> WhisperDictationEngine::switchToArrivedModel() {
  QPointer<WhisperDictationEngine> self(this);
  while (self && m_pipe && isBusy()) co_await Clock::shared().sleep(Milliseconds(2000));
  if (!self || !m_pipe) co_return;  // the next warm-up loads what is there
  const QString wanted = modelVariant();
  const bool standInReplaced = m_pipeIsStandIn && !whisperModelIsStandIn(m_pipeVariant);
  if (wanted == m_pipeVariant && !standInReplaced) {
    // The large model arrived while dictation is on base: timed first.
    if (whisperModelIsComplete(QString::fromLatin1(kWhisperLarge)) && !storedDictationModelVerdict())
      co_await judgeLargeModelBesideBase();
    co_return;
  }
  if (wanted == m_pipeVariant)
    dictationLog(QStringLiteral("whisper %1 arrived over the stand-in — dictation switches to it").arg(wanted));
  else
    dictationLog(QStringLiteral("whisper %1 arrived — dictation switches to it from %2").arg(wanted, m_pipeVariant));
  m_pipe.reset();
  m_pipeCompute.reset();
  m_warmPipe = nullptr;
  m_primed = false;
  co_await readying().settle();
}

void WhisperDictationEngine::followStandIn() {
  if (!m_pipe || !m_pipeIsStandIn || m_replacingStandIn || m_recognizer) return;
  m_replacingStandIn = true;
  auto following = replaceStandInThenSwitch(QPointer<WhisperDictationEngine>(this), m_pipeVariant);
  Q_UNUSED(following);
}

QCoro::Task<void> WhisperDictationEngine::replaceStandInThenSwitch(QPointer<WhisperDictationEngine> engine,
                                                                   QString variant) {
  co_await yieldOnce();
  if (!engine) co_return;
  try {
    co_await WhisperModelFiles::replaceStandIn(variant, 300);
  } catch (...) {
    if (engine) {
      engine->m_replacingStandIn = false;
      dictationLog(
          QStringLiteral("whisper %1 stays on the stand-in: %2").arg(variant, failureText(std::current_exception())));
    }
    co_return;
  }
  if (!engine) co_return;
  engine->m_replacingStandIn = false;
  if (whisperModelIsStandIn(variant)) co_return;
  co_await engine->switchToArrivedModel();
}

QCoro::Task<void> WhisperDictationEngine::judgeLargeModel(PipelineHandle pipe) {
  QPointer<WhisperDictationEngine> self(this);
  // The final pass of a short take, with the language named so that only
  // the decode is timed.
  DecodingOptions options;
  options.language = QStringLiteral("en");
  options.chunking = ChunkingStrategy::None;
  options.skipSpecialTokens = true;
  options.withoutTimestamps = true;
  options.sampleLength = 16;
  options.temperatureFallbackCount = 0;
  QElapsedTimer timer;
  timer.start();
  try {
    co_await pipe->transcribe(fiveSecondProbeTake(), options);
  } catch (...) {
    co_return;  // judged again at the next warm-up
  }
  const DictationModelVerdict verdict{dictationHardwareFingerprint(), double(timer.elapsed()) / 1000.0};
  storeDictationModelVerdict(verdict);
  const bool baseThere = whisperModelIsComplete(QString::fromLatin1(kWhisperBase));
  // Timed beside base (or the engine gone), dictation never left base.
  const bool onLarge = self && m_pipeVariant == QLatin1String(kWhisperLarge);
  const QString outcome = verdict.largeFits()   ? QStringLiteral("dictation keeps it")
                          : baseThere && onLarge ? QStringLiteral("dictation goes over to the base model")
                          : baseThere            ? QStringLiteral("dictation stays on the base model")
                                                 : QStringLiteral("too slow, but no base model is there to go to");
  dictationLog(QStringLiteral("a 5 s take on %1 takes %2 s from key-up to text — %3")
                   .arg(QString::fromLatin1(kWhisperLarge), QString::number(verdict.fiveSecondTake, 'f', 2), outcome));
  if (!self || verdict.largeFits() || !baseThere || isBusy() || !onLarge) co_return;
  co_await reloadOnWantedModel();
}

std::shared_ptr<ParkedTake> WhisperDictationEngine::parkUntilReady(QVector<float> samples,
                                                                   std::optional<double> seconds,
                                                                   std::optional<QString> keptFile) {
  auto take = std::make_shared<ParkedTake>();
  // A model on this machine (or a copy shipped with the app) is only a load
  // away; anything else waits for a download.
  const bool nearby =
      whisperModelIsComplete(modelVariant()) || shippedModelURL(QString::fromLatin1(kWhisperBase)).has_value();
  take->reason = nearby ? ParkedTake::Reason::WhisperCold : ParkedTake::Reason::WhisperMissing;
  if (!keptFile) {
    take->parkedFile = parkDictationAudio({samples.constData(), std::size_t(samples.size())}, Clock::shared().now(),
                                          double(kSampleRate));
  }
  std::function<ParkedTake::Outcome()> failure = [samples, keptFile, parked = take->parkedFile] {
    return DictationRouter::failedOutcome(samples, keptFile, parked);
  };
  qCInfo(lcDictation).noquote() << QStringLiteral("dictation: the take came before the model — parked (%1)")
                                       .arg(parkedReasonName(take->reason));
  QPointer<WhisperDictationEngine> self(this);
  auto delivering = deliverWhenReady(self, samples, seconds, std::move(failure), take->delivery);
  Q_UNUSED(delivering);
  take->retry = [self, samples, seconds](std::optional<QString> kept) -> QCoro::Task<std::shared_ptr<ParkedTake>> {
    if (!self) co_return std::shared_ptr<ParkedTake>();
    co_return self->parkUntilReady(samples, seconds, std::move(kept));
  };
  return take;
}

QCoro::Task<void> WhisperDictationEngine::deliverWhenReady(QPointer<WhisperDictationEngine> engine,
                                                           QVector<float> samples, std::optional<double> seconds,
                                                           std::function<ParkedTake::Outcome()> failure,
                                                           AsyncGate<ParkedTake::Outcome> gate) {
  co_await yieldOnce();
  if (!engine) {
    gate.open(failure());
    co_return;
  }
  std::exception_ptr notReady;
  try {
    const SharedTask<Unit> warming = engine->readying();
    co_await warming.wait();
  } catch (...) {
    notReady = std::current_exception();
  }
  if (!engine || !engine->m_pipe) {
    qCCritical(lcDictation).noquote() << QStringLiteral("dictation: the parked take's model did not become ready: %1")
                                             .arg(notReady ? failureText(notReady) : QStringLiteral("no pipeline"));
    gate.open(failure());
    co_return;
  }
  // Held like a finish's decode, so a take that starts meanwhile waits for it.
  const SharedTask<QString> decoding = SharedTask<QString>::start([engine, samples, seconds](CancellationToken) {
    return [](QPointer<WhisperDictationEngine> owner, QVector<float> take,
              std::optional<double> held) -> QCoro::Task<QString> {
      if (!owner) co_return QString();
      co_return co_await owner->decodeTake(std::move(take), held, nullptr);
    }(engine, samples, seconds);
  });
  const SharedTask<Unit> holding = SharedTask<Unit>::start([decoding](CancellationToken) -> QCoro::Task<Unit> {
    co_await decoding.settle();
    co_return Unit{};
  });
  co_await engine->holdPipe(holding);
  QString text;
  try {
    text = co_await decoding.wait();
  } catch (...) {
    text.clear();
  }
  if (text.trimmed().isEmpty()) {
    qCCritical(lcDictation).noquote() << "dictation: the parked take decoded to nothing — recording kept";
    gate.open(failure());
    co_return;
  }
  gate.open(ParkedTake::Delivered{text});
}

}  // namespace brevio
