// The engine's Whisper pipeline: load with one heal, the "gpu" build first
// with the "ane" build as its fallback and, later, as its idle-time swap, and
// the first inference primed on silence.
#include "dictation/engines/WhisperDictationEngine.h"

#include "platform/core/Clock.h"
#include "platform/core/FailureText.h"
#include "dictation/DictationLog.h"
#include "platform/core/Log.h"
#include "speech/whisper/WhisperEngine.h"
#include "speech/whisper/WhisperLargeDownload.h"
#include "speech/whisper/WhisperModelFiles.h"

namespace brevio {

namespace {

constexpr int kSwapChecks = 1800;
constexpr Milliseconds kSwapWait{2000};

QString secondsSince(Milliseconds start) {
  return QString::asprintf("%.1f", double((Clock::shared().monotonic() - start).count()) / 1000.0);
}

}  // namespace

// Every `co_return` hands out a copy: the task's promise moves from what it
// is given, and m_pipe must stay.
QCoro::Task<PipelineHandle> WhisperDictationEngine::loadModel() {
  if (m_pipe) co_return PipelineHandle(m_pipe);
  QPointer<WhisperDictationEngine> self(this);
  const auto didNotLoad = [] { return DictationEngineError::unavailable(QStringLiteral("the Whisper model did not load")); };
  if (m_loadTask.isValid()) {
    const SharedTask<Unit> running = m_loadTask;
    co_await running.wait();
    if (!self || !m_pipe) throw didNotLoad();
    co_return PipelineHandle(m_pipe);
  }
  const QString variant = modelVariant();
  if (!whisperModelIsComplete(variant)) {
    throw DictationEngineError::unavailable(QStringLiteral("the Whisper model isn't downloaded yet"));
  }
  const SharedTask<Unit> task = SharedTask<Unit>::start([self, variant](CancellationToken) -> QCoro::Task<Unit> {
    if (!self) throw DictationEngineError::unavailable(QStringLiteral("the Whisper model did not load"));
    co_await self->loadPipe(variant);
    co_return Unit{};
  });
  m_loadTask = task;
  std::exception_ptr failure;
  try {
    co_await task.wait();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) throw didNotLoad();
  if (m_loadTask == task) m_loadTask = {};
  if (!failure) {
    m_pipeVariant = variant;
    m_pipeIsStandIn = whisperModelIsStandIn(variant);
    followStandIn();
  }
  if (failure) {
    qCCritical(lcDictation).noquote()
        << QStringLiteral("dictation: whisper model load failed: %1").arg(failureText(failure));
    std::rethrow_exception(failure);
  }
  if (!m_pipe) throw didNotLoad();
  co_return PipelineHandle(m_pipe);
}

QCoro::Task<void> WhisperDictationEngine::loadPipe(QString variant) {
  QPointer<WhisperDictationEngine> self(this);
  auto& coordinator = ModelLoadCoordinator::shared();
  co_await coordinator.claimSlot(variant, SlotPurpose::load);
  std::exception_ptr buildError;
  try {
    if (!self) throw DictationEngineError::unavailable(QStringLiteral("the Whisper model did not load"));
    if (const auto decided = coordinator.decidedCompute(variant)) {
      co_await buildPipe(variant, *decided);
    } else {
      co_await buildFirstPipe(variant);
    }
    co_return;
  } catch (...) {
    buildError = std::current_exception();
  }
  if (WhisperModelFiles::isFetching(variant) || !self) std::rethrow_exception(buildError);
  qCCritical(lcDictation).noquote()
      << QStringLiteral("dictation: whisper model failed to load (%1) — healing it once")
             .arg(failureText(buildError));
  co_await healWhisperModel(variant, variant, {});
  co_await coordinator.claimSlot(variant, SlotPurpose::load);
  if (!self) {
    coordinator.recordPipeline(variant, std::nullopt, std::nullopt);
    throw DictationEngineError::unavailable(QStringLiteral("the Whisper model did not load"));
  }
  if (const auto decided = coordinator.decidedCompute(variant)) {
    co_await buildPipe(variant, *decided);
  } else {
    co_await buildFirstPipe(variant);
  }
}

QCoro::Task<void> WhisperDictationEngine::buildFirstPipe(QString variant) {
  QPointer<WhisperDictationEngine> self(this);
  auto& coordinator = ModelLoadCoordinator::shared();
  Milliseconds start = Clock::shared().monotonic();
  PipelineHandle built;
  QString gpuError;
  try {
    built = co_await speechRecognizer().buildPipeline(makeWhisperPipeConfig(variant, PipeCompute::gpu));
  } catch (const std::exception& error) {
    gpuError = QString::fromUtf8(error.what());
  }
  if (built) {
    if (self) {
      m_pipe = built;
      m_pipeCompute = PipeCompute::gpu;
      m_warmPipe = nullptr;
    }
    qCInfo(lcDictation).noquote() << QStringLiteral("dictation: speech model ready in %1s: %2")
                                         .arg(secondsSince(start), built->engineDescription());
    coordinator.recordPipeline(variant, PipeCompute::gpu, std::nullopt);
    if (self) scheduleAneUpgrade(variant);
    co_return;
  }
  reportGpuPipeFailure(variant, gpuError);
  start = Clock::shared().monotonic();
  try {
    built = co_await speechRecognizer().buildPipeline(makeWhisperPipeConfig(variant, PipeCompute::ane));
  } catch (...) {
    coordinator.recordPipeline(variant, std::nullopt, std::nullopt);
    throw;
  }
  if (self) {
    m_pipe = built;
    m_pipeCompute = PipeCompute::ane;
    m_warmPipe = nullptr;
  }
  qCInfo(lcDictation).noquote() << QStringLiteral("dictation: speech model ready in %1s: %2 (second placement, the first failed)")
                                       .arg(secondsSince(start), built->engineDescription());
  coordinator.recordPipeline(variant, PipeCompute::ane, std::nullopt);
}

QCoro::Task<void> WhisperDictationEngine::buildPipe(QString variant, PipeCompute compute) {
  QPointer<WhisperDictationEngine> self(this);
  auto& coordinator = ModelLoadCoordinator::shared();
  const Milliseconds start = Clock::shared().monotonic();
  PipelineHandle built;
  try {
    built = co_await speechRecognizer().buildPipeline(makeWhisperPipeConfig(variant, compute));
  } catch (...) {
    coordinator.recordPipeline(variant, std::nullopt, std::nullopt);
    throw;
  }
  qCInfo(lcDictation).noquote() << QStringLiteral("dictation: speech model ready in %1s: %2 (%3 placement, decided before)")
                                            .arg(secondsSince(start), built->engineDescription(), rawValue(compute));
  if (self) {
    m_pipe = built;
    m_pipeCompute = compute;
    m_warmPipe = nullptr;
  }
  coordinator.recordPipeline(variant, compute, std::nullopt);
  if (compute == PipeCompute::gpu && self) scheduleAneUpgrade(variant);
}

void WhisperDictationEngine::scheduleAneUpgrade(QString variant) {
  // With every placement on the same processor the upgrade would only hold
  // the whole model twice.
  if (!speechRecognizer().hasSecondPlacement()) return;
  if (m_aneUpgrade.isValid()) m_aneUpgrade.cancel();
  QPointer<WhisperDictationEngine> self(this);
  m_aneUpgrade = SharedTask<Unit>::start(
      [self, variant](CancellationToken token) { return aneUpgrade(self, variant, token); });
}

QCoro::Task<Unit> WhisperDictationEngine::aneUpgrade(QPointer<WhisperDictationEngine> engine, QString variant,
                                                     CancellationToken token) {
  co_await yieldOnce();
  auto& coordinator = ModelLoadCoordinator::shared();
  if (!co_await coordinator.claimSlot(variant, SlotPurpose::upgrade, token)) co_return Unit{};
  if (!engine) {
    coordinator.recordPipeline(variant, std::nullopt, std::nullopt);
    co_return Unit{};
  }
  PipelineHandle built;
  try {
    built = co_await speechRecognizer().buildPipeline(makeWhisperPipeConfig(variant, PipeCompute::ane));
  } catch (...) {
    built = nullptr;
  }
  if (engine) engine->m_anePipe = built;
  coordinator.recordPipeline(variant, std::nullopt, std::nullopt);
  if (engine) co_await engine->swapToAnePipe(variant, token);
  co_return Unit{};
}

bool WhisperDictationEngine::isBusy() const {
  // A cancelled session's decode that already let go of the pipe keeps nothing busy.
  return m_micTap || m_previewTask.isValid() || m_decodesInFlight > 0 ||
         (m_orphanedDecode.isValid() && !m_orphanedDecode.isDone());
}

QCoro::Task<void> WhisperDictationEngine::swapToAnePipe(QString variant, CancellationToken token) {
  QPointer<WhisperDictationEngine> self(this);
  const Milliseconds start = Clock::shared().monotonic();
  for (int check = 0;; ++check) {
    if (!self || !m_pipe || !m_anePipe) co_return;
    if (!isBusy()) break;
    co_await Clock::shared().sleep(kSwapWait, token);
    if (!self || check >= kSwapChecks - 1) co_return;
  }
  m_pipe = std::exchange(m_anePipe, nullptr);
  m_pipeCompute = PipeCompute::ane;
  m_warmPipe = nullptr;
  qCInfo(lcDictation).noquote()
      << QStringLiteral("dictation: whisper pipe swapped gpu to ane %1 after %2s").arg(variant, secondsSince(start));
}

QCoro::Task<void> WhisperDictationEngine::primeFirstInference(PipelineHandle pipe) {
  if (m_primed || !pipe) co_return;
  QPointer<WhisperDictationEngine> self(this);
  const Milliseconds start = Clock::shared().monotonic();
  const QVector<float> silence(kWindowSamples, 0.0f);
  try {
    co_await pipe->detectLanguage(silence);
  } catch (...) {
    // Priming only needs the inference to have run.
  }
  if (!self) co_return;
  m_primed = true;
  m_warmPipe = pipe.get();
  qCInfo(lcDictation).noquote()
      << QStringLiteral("dictation: first inference primed in %1s").arg(secondsSince(start));
}

QCoro::Task<void> WhisperDictationEngine::ensureWhisperForParkedTake() {
  QPointer<WhisperDictationEngine> self(this);
  if (!whisperModelIsComplete(modelVariant())) {
    qCInfo(lcDictation).noquote() << "dictation: whisper is missing for a parked take, asking the download owner";
    // Named tasks: a temporary in a co_await that throws is destroyed twice.
    QCoro::Task<void> fetching = WhisperLargeDownload::shared().fetch(false);
    co_await std::move(fetching);
    if (!self) co_return;
  }
  QCoro::Task<PipelineHandle> loading = loadModel();
  PipelineHandle pipe = co_await std::move(loading);
  if (self) {
    QCoro::Task<void> priming = primeFirstInference(pipe);
    co_await std::move(priming);
  }
}

}  // namespace brevio
