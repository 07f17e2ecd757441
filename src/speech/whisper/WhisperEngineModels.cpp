// Model load and heal, pipeline builds and the background pipeline swaps.
#include "platform/core/Log.h"
#include "speech/whisper/LargeModelRoom.h"
#include "speech/whisper/SpokenLanguage.h"
#include "speech/whisper/WhisperEngine.h"
#include "speech/whisper/WhisperErrors.h"
#include "speech/whisper/WhisperLargeDownload.h"
#include "speech/whisper/WhisperModelFaults.h"

#include <QDir>
#include <QHash>
#include <QMutex>

namespace brevio {

BREVIO_LOG_CATEGORY(lcWhisperModels, "WhisperEngine")

namespace {

constexpr int kSwapChecks = 1800;
const Milliseconds kSwapStep(2000);

QString large() { return QString::fromLatin1(kWhisperLarge); }
QString base() { return QString::fromLatin1(kWhisperBase); }

QString secondsSince(Milliseconds start) {
  return QString::number(static_cast<double>((Clock::shared().monotonic() - start).count()) / 1000.0, 'f', 1);
}

QMutex g_healLock;
QHash<QString, SharedTask<Unit>> g_activeHeals;

QCoro::Task<Unit> healTask(QString key, std::optional<QString> deleting, QString fallback, FetchProgress onProgress,
                           int expectedCount) {
  co_await yieldOnce();
  std::exception_ptr failure;
  if (deleting) {
    auto& coordinator = ModelLoadCoordinator::shared();
    co_await coordinator.claimSlot(*deleting, SlotPurpose::load);
    if (coordinator.buildCount(*deleting) == expectedCount) {
      // A stand-in that does not load is replaced whole; a checkpoint loses
      // only what a new download mends.
      if (holdsPocketsphinxModel(whisperModelFolder(*deleting))) {
        QDir(whisperModelFolder(*deleting)).removeRecursively();
        WhisperModelFiles::removeWhisperTokenizer(*deleting);
      } else if (!WhisperModelFiles::removeDamagedFiles(*deleting)) {
        qCInfo(lcWhisperModels).noquote() << QStringLiteral("heal: %1 is whole on disk, nothing deleted").arg(*deleting);
      }
    } else {
      qCInfo(lcWhisperModels).noquote() << QStringLiteral("heal: %1 loaded fine meanwhile, nothing deleted").arg(*deleting);
    }
    try {
      co_await ensureWhisperModel(fallback, onProgress);
    } catch (...) {
      failure = std::current_exception();
    }
    ModelLoadCoordinator::shared().recordPipeline(*deleting, std::nullopt, std::nullopt);
  } else {
    try {
      co_await ensureWhisperModel(fallback, onProgress);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  {
    QMutexLocker lock(&g_healLock);
    g_activeHeals.remove(key);
  }
  if (failure) std::rethrow_exception(failure);
  co_return Unit{};
}

// The system's English model, where the app ships it as the base
// variant's copy; none where it ships none.
std::optional<QString> builtInEnglishModel() {
  const std::optional<QString> shipped = shippedModelURL(base());
  if (shipped && holdsPocketsphinxModel(*shipped)) return shipped;
  return std::nullopt;
}

// The stand-in only holds the place of a model that could not be had; each
// load on it tries the download again, so the real model arrives once the
// network is back. The next load takes it.
QCoro::Task<void> replaceStandIn(QString variant) {
  try {
    co_await WhisperModelFiles::replaceStandIn(variant, 300);
  } catch (const std::exception& error) {
    qCInfo(lcWhisperModels).noquote()
        << QStringLiteral("whisper %1 stays on the stand-in: %2").arg(variant, describe(error));
  }
}

}  // namespace

void replaceStandInInBackground(const QString& variant) {
  QCoro::Task<void> replacing = replaceStandIn(variant);
  Q_UNUSED(replacing);
}

QCoro::Task<void> ensureWhisperModel(QString variant, FetchProgress onProgress) {
  if (variant != large()) {
    co_await WhisperModelFiles::fetchTokenizer(variant);
    co_await WhisperModelFiles::fetchModel(variant, std::move(onProgress), 90);
    co_return;
  }
  co_await WhisperLargeDownload::shared().fetch(false, std::move(onProgress));
}

QCoro::Task<void> healWhisperModel(std::optional<QString> deleting, QString fallback, FetchProgress onProgress) {
  const QString key = deleting.value_or(fallback);
  const int expected = ModelLoadCoordinator::shared().buildCount(key);
  SharedTask<Unit> task;
  {
    QMutexLocker lock(&g_healLock);
    auto found = g_activeHeals.find(key);
    if (found == g_activeHeals.end()) {
      found = g_activeHeals.insert(key, SharedTask<Unit>::start([=](CancellationToken) {
        return healTask(key, deleting, fallback, onProgress, expected);
      }));
    }
    task = found.value();
  }
  co_await task.wait();
}

QCoro::Task<void> WhisperEngine::loadModel(FetchProgress onProgress) {
  if (m_pipe && m_pipeIsStandIn && m_pipeVariant && !whisperModelIsStandIn(*m_pipeVariant) && !isBusyForSwap()) {
    // The real model took the stand-in's place since it was loaded.
    qCInfo(lcWhisperModels).noquote() << QStringLiteral("whisper %1: the downloaded model replaces the stand-in")
                                             .arg(*m_pipeVariant);
    m_pipe.reset();
    m_pipeVariant.reset();
    m_pipeIsStandIn = false;
  }
  if (m_pipe) {
    if (m_pipeIsStandIn && m_pipeVariant) replaceStandInInBackground(*m_pipeVariant);
    co_return;
  }
  if (m_loadTask.isValid()) {
    const SharedTask<Unit> running = m_loadTask;
    co_await running.wait();
    co_return;
  }
  QPointer<WhisperEngine> self(this);
  const SharedTask<Unit> task =
      SharedTask<Unit>::start([self, onProgress](CancellationToken) { return loadTaskBody(self, onProgress); });
  m_loadTask = task;
  std::exception_ptr failure;
  try {
    co_await task.wait();
  } catch (...) {
    failure = std::current_exception();
  }
  if (self && self->m_loadTask == task) self->m_loadTask = {};
  if (failure) std::rethrow_exception(failure);
}

bool WhisperEngine::pipeIsCurrent() const {
  if (!m_pipe) return false;
  if (!m_pipeIsStandIn) return true;
  if (m_standInBecause) return false;
  return !m_pipeVariant || whisperModelIsStandIn(*m_pipeVariant);
}

QCoro::Task<void> WhisperEngine::loadModelOrStandIn(FetchProgress onProgress) {
  if (pipeIsCurrent()) co_return;
  PipelineHandle standIn;
  if (m_pipe && standInBecause()) {
    // The model may be whole again ("Download again"); not while a meeting
    // still transcribes on the stand-in.
    if (isBusyForSwap()) co_return;
    standIn = m_pipe;
  } else if (m_pipe) {
    // The stand-in's files gave way to the downloaded model: its pipeline
    // can load no decoder any more. Whatever still runs on it holds its own
    // handle, so it is dropped even while a capture is under way.
    qCInfo(lcWhisperModels).noquote() << QStringLiteral("whisper %1: the downloaded model replaces the stand-in")
                                             .arg(m_pipeVariant.value_or(liveVariant()));
  }
  if (m_pipe) {
    m_pipe.reset();
    m_pipeVariant.reset();
    m_pipeIsStandIn = false;
  }
  QPointer<WhisperEngine> self(this);
  std::optional<QString> failure;
  std::exception_ptr thrown;
  try {
    co_await loadModel(std::move(onProgress));
  } catch (const TaskCancelled&) {
    throw;
  } catch (const std::exception& error) {
    failure = describe(error);
    thrown = std::current_exception();
  }
  if (!self) throw ModelUnavailable();
  if (!failure) {
    if (m_standInBecause)
      qCInfo(lcWhisperModels).noquote() << QStringLiteral("whisper %1 loads again: the built-in model steps aside")
                                               .arg(m_pipeVariant.value_or(liveVariant()));
    m_standInBecause.reset();
    co_return;
  }
  if (!builtInEnglishModel()) std::rethrow_exception(thrown);
  if (standIn && !m_pipe) {
    m_pipe = standIn;
    m_pipeVariant = liveVariant();
    m_pipeIsStandIn = true;
    m_standInBecause = failure;
    co_return;
  }
  co_await loadStandIn(*failure);
}

QCoro::Task<void> WhisperEngine::loadStandIn(QString because) {
  const QString variant = liveVariant();
  PipelineConfig config = makeWhisperPipeConfig(variant, PipeCompute::gpu);
  config.modelFolder = builtInEnglishModel().value_or(pocketsphinxModelFolder());
  QPointer<WhisperEngine> self(this);
  PipelineHandle pipeline = co_await speechRecognizer().buildPipeline(config);
  if (!self) throw ModelUnavailable();
  if (m_pipe) co_return;
  qCWarning(lcWhisperModels).noquote()
      << QStringLiteral("whisper %1 does not load (%2): the built-in English model transcribes meanwhile").arg(variant, because);
  m_pipe = pipeline;
  m_pipeVariant = variant;
  m_pipeIsStandIn = true;
  m_standInBecause = because;
}

QCoro::Task<Unit> WhisperEngine::loadTaskBody(QPointer<WhisperEngine> engine, FetchProgress onProgress) {
  co_await yieldOnce();
  if (!engine) co_return Unit{};
  QString variant = engine->liveVariant();
  // Short of memory for the large model, the engine starts on the base one
  // it has on disk rather than be ended for the larger.
  if (variant == large() && whisperModelIsComplete(base()) && !roomToLoadLargeWhisper()) variant = base();
  co_await WhisperModelFiles::fetchTokenizer(variant);
  co_await WhisperModelFiles::fetchModel(variant, onProgress, 90);
  if (!engine) co_return Unit{};
  auto [pipeline, loaded] = co_await engine->cachedLoad(variant, onProgress);
  if (loaded == large()) largeWhisperLoaded();
  if (engine && !engine->m_pipe) {
    engine->m_pipe = pipeline;
    engine->m_pipeVariant = loaded;
    engine->m_pipeIsStandIn = whisperModelIsStandIn(loaded);
    if (engine->m_pipeIsStandIn) replaceStandInInBackground(loaded);
  }
  co_return Unit{};
}

QCoro::Task<std::pair<PipelineHandle, QString>> WhisperEngine::cachedLoad(QString variant, FetchProgress onProgress) {
  auto& coordinator = ModelLoadCoordinator::shared();
  auto build = [this, &coordinator](QString name) -> QCoro::Task<PipelineHandle> {
    co_await coordinator.claimSlot(name, SlotPurpose::load);
    PipelineHandle pipeline;
    if (const auto decided = coordinator.decidedCompute(name)) {
      pipeline = co_await buildPipeline(name, *decided);
    } else {
      pipeline = co_await buildPipeline(name);
    }
    coordinator.recordLoadFailure(name, std::nullopt);
    WhisperModelFiles::forgetLoadFailure(name);
    co_return pipeline;
  };
  QString lastError;
  bool wantedResources = false;
  try {
    PipelineHandle pipeline = co_await build(variant);
    co_return std::make_pair(pipeline, variant);
  } catch (const std::exception& error) {
    lastError = describe(error);
  }
  bool retry = true;
  if (variant == large() && WhisperModelFiles::isFetching(large())) {
    qCWarning(lcWhisperModels).noquote()
        << QStringLiteral("Cached model %1 failed to load: %2 — deleting it and re-fetching").arg(variant, lastError);
    retry = false;
  }
  if (retry) {
    // Whether anything is deleted is judged after the retry, on the files.
    qCWarning(lcWhisperModels).noquote()
        << QStringLiteral("Cached model %1 failed to load: %2 — retrying once").arg(variant, lastError);
    try {
      PipelineHandle pipeline = co_await build(variant);
      co_return std::make_pair(pipeline, variant);
    } catch (const RecognizerResourceError& error) {
      lastError = describe(error);
      wantedResources = true;
    } catch (const std::exception& error) {
      lastError = describe(error);
    }
  }
  const QString fallback = variant == large() ? base() : liveVariant();
  std::optional<QString> deleting;
  if (retry) {
    // Only what a new download mends is deleted and fetched again; a model
    // that is whole on disk keeps its files and says why it does not load.
    const WhisperModelFaults faults = findWhisperModelFaults(whisperModelFolder(variant), whisperTokenizerFolder(variant));
    const bool standIn = holdsPocketsphinxModel(whisperModelFolder(variant));
    const QString reason = wantedResources && !faults.isDamaged() ? lastError : whisperLoadFailureReason(faults, lastError);
    if (!standIn) coordinator.recordLoadFailure(variant, reason);
    if (wantedResources && !faults.isDamaged()) {
      qCWarning(lcWhisperModels).noquote()
          << QStringLiteral("Cached model %1 failed to load: %2 — keeping its files: they are whole, the memory is not free")
                 .arg(variant, lastError);
      if (fallback == variant) throw RecognizerResourceError(reason.toStdString());
    } else if (standIn || faults.isDamaged()) {
      qCWarning(lcWhisperModels).noquote() << QStringLiteral("Cached model %1 failed to load: %2 — deleting it and re-fetching%3")
                                                  .arg(variant, lastError, standIn ? QString() : QStringLiteral(": ") + faults.damage);
      if (variant != large() || !WhisperModelFiles::isFetching(large())) deleting = variant;
    } else {
      qCWarning(lcWhisperModels).noquote()
          << QStringLiteral("Cached model %1 failed to load: %2 — keeping its files. %3").arg(variant, lastError, reason);
      // Unreadable files wait for their permissions, not for the hub.
      if (!standIn && faults.unreadable.isEmpty()) WhisperModelFiles::keepLoadFailure(variant, reason);
      if (fallback == variant) throw RecognizerError(reason.toStdString());
    }
  }
  QPointer<WhisperEngine> self(this);
  co_await healWhisperModel(deleting, fallback, onProgress);
  if (deleting == large()) WhisperLargeDownload::shared().startFetch(false);
  if (!self) throw ModelUnavailable();
  PipelineHandle pipeline = co_await build(fallback);
  co_return std::make_pair(pipeline, fallback);
}

QCoro::Task<PipelineHandle> WhisperEngine::buildPipeline(QString variant) {
  auto& coordinator = ModelLoadCoordinator::shared();
  Milliseconds start = Clock::shared().monotonic();
  QPointer<WhisperEngine> self(this);
  QString gpuError;
  try {
    PipelineHandle pipeline = co_await speechRecognizer().buildPipeline(makeWhisperPipeConfig(variant, PipeCompute::gpu));
    qCInfo(lcWhisperModels).noquote()
        << QStringLiteral("speech model ready in %1s: %2").arg(secondsSince(start), pipeline->engineDescription());
    coordinator.recordPipeline(variant, PipeCompute::gpu, std::nullopt);
    if (self) self->scheduleAneUpgrade(variant);
    co_return pipeline;
  } catch (const std::exception& error) {
    gpuError = describe(error);
  }
  reportGpuPipeFailure(variant, gpuError);
  start = Clock::shared().monotonic();
  try {
    PipelineHandle pipeline = co_await speechRecognizer().buildPipeline(makeWhisperPipeConfig(variant, PipeCompute::ane));
    qCInfo(lcWhisperModels).noquote() << QStringLiteral("speech model ready in %1s: %2 (second placement, the first failed)")
                                             .arg(secondsSince(start), pipeline->engineDescription());
    coordinator.recordPipeline(variant, PipeCompute::ane, std::nullopt);
    co_return pipeline;
  } catch (...) {
    coordinator.recordPipeline(variant, std::nullopt, std::nullopt);
    throw;
  }
}

QCoro::Task<PipelineHandle> WhisperEngine::buildPipeline(QString variant, PipeCompute compute) {
  auto& coordinator = ModelLoadCoordinator::shared();
  const Milliseconds start = Clock::shared().monotonic();
  QPointer<WhisperEngine> self(this);
  try {
    PipelineHandle pipeline = co_await speechRecognizer().buildPipeline(makeWhisperPipeConfig(variant, compute));
    qCInfo(lcWhisperModels).noquote() << QStringLiteral("speech model ready in %1s: %2 (%3 placement, decided before)")
                                             .arg(secondsSince(start), pipeline->engineDescription(), rawValue(compute));
    coordinator.recordPipeline(variant, compute, std::nullopt);
    if (compute == PipeCompute::gpu && self) self->scheduleAneUpgrade(variant);
    co_return pipeline;
  } catch (...) {
    coordinator.recordPipeline(variant, std::nullopt, std::nullopt);
    throw;
  }
}

void WhisperEngine::scheduleAneUpgrade(QString variant) {
  // Our own engines run every placement on the same processor: an upgrade
  // would only load the whole model a second time.
  if (!speechRecognizer().hasSecondPlacement()) return;
  if (m_aneUpgrade.isValid()) m_aneUpgrade.cancel();
  QPointer<WhisperEngine> self(this);
  m_aneUpgrade =
      SharedTask<Unit>::start([self, variant](CancellationToken token) { return aneUpgradeBody(self, variant, token); });
}

QCoro::Task<Unit> WhisperEngine::aneUpgradeBody(QPointer<WhisperEngine> engine, QString variant,
                                                CancellationToken token) {
  co_await yieldOnce();
  auto& coordinator = ModelLoadCoordinator::shared();
  if (!co_await coordinator.claimSlot(variant, SlotPurpose::upgrade, token)) co_return Unit{};
  if (engine) co_await engine->buildAnePipe(variant);
  coordinator.recordPipeline(variant, std::nullopt, std::nullopt);
  if (engine) co_await engine->swapToAnePipe(variant, token);
  co_return Unit{};
}

QCoro::Task<void> WhisperEngine::buildAnePipe(QString variant) {
  QPointer<WhisperEngine> self(this);
  PipelineHandle pipeline;
  try {
    pipeline = co_await speechRecognizer().buildPipeline(makeWhisperPipeConfig(variant, PipeCompute::ane));
  } catch (const std::exception&) {
    pipeline = nullptr;
  }
  if (!self) co_return;
  m_anePipe = pipeline;
  m_anePipeVariant = variant;
}

QCoro::Task<void> WhisperEngine::swapToAnePipe(QString variant, CancellationToken token) {
  QPointer<WhisperEngine> self(this);
  const Milliseconds start = Clock::shared().monotonic();
  for (int check = 0; check < kSwapChecks; ++check) {
    if (!self) co_return;
    if (!m_pipe || !m_anePipe) co_return;
    const QString candidate = m_anePipeVariant.value_or(variant);
    if (m_pipeVariant && *m_pipeVariant != candidate && candidate != large()) {
      qCInfo(lcWhisperModels).noquote() << QStringLiteral("whisper ane build of %1 dropped: the pipeline moved on to %2")
                                               .arg(candidate, m_pipeVariant.value_or(QStringLiteral("-")));
      m_anePipe.reset();
      m_anePipeVariant.reset();
      co_return;
    }
    if (isBusyForSwap()) {
      // A cancelled upgrade runs through its checks without pausing.
      if (!token.isCancelled()) co_await Clock::shared().sleep(kSwapStep, token);
      continue;
    }
    m_pipe = m_anePipe;
    m_pipeVariant = candidate;
    m_anePipe.reset();
    m_anePipeVariant.reset();
    qCInfo(lcWhisperModels).noquote()
        << QStringLiteral("whisper pipe swapped gpu to ane %1 after %2s").arg(candidate, secondsSince(start));
    co_return;
  }
}

QCoro::Task<void> WhisperEngine::scheduleLargeSwap() {
  if (!m_pipe || m_pipeVariant == large() || !whisperModelIsComplete(large()) || m_largeSwap.isValid()) co_return;
  QPointer<WhisperEngine> self(this);
  const SharedTask<Unit> task = SharedTask<Unit>::start([self](CancellationToken) -> QCoro::Task<Unit> {
    co_await yieldOnce();
    if (self) co_await self->runLargeSwap();
    co_return Unit{};
  });
  m_largeSwap = task;
  co_await task.settle();
  if (self && self->m_largeSwap == task) self->m_largeSwap = {};
}

QCoro::Task<void> WhisperEngine::runLargeSwap() {
  if (!whisperModelIsComplete(large())) co_return;
  QPointer<WhisperEngine> self(this);
  const Milliseconds start = Clock::shared().monotonic();
  auto& coordinator = ModelLoadCoordinator::shared();
  for (int pass = 0; pass < kSwapChecks; ++pass) {
    if (!self) co_return;
    if (m_pipeVariant == large()) co_return;
    if (isBusyForSwap() || !m_pipe) {
      co_await Clock::shared().sleep(kSwapStep);
      continue;
    }
    // Short of memory, the live side stays on the model it holds.
    if (!roomToLoadLargeWhisper()) co_return;
    co_await coordinator.claimSlot(large(), SlotPurpose::load);
    PipelineHandle pipeline;
    try {
      pipeline = co_await speechRecognizer().buildPipeline(makeWhisperPipeConfig(large(), PipeCompute::ane));
    } catch (const std::exception&) {
      pipeline = nullptr;
    }
    coordinator.recordPipeline(large(), std::nullopt, pipeline != nullptr);
    if (!pipeline || !self) co_return;
    if (!m_pipe || isBusyForSwap()) {
      co_await Clock::shared().sleep(kSwapStep);
      continue;
    }
    m_pipe = pipeline;
    m_pipeVariant = large();
    largeWhisperLoaded();
    if (m_anePipeVariant != large()) {
      m_anePipe.reset();
      m_anePipeVariant.reset();
    }
    qCInfo(lcWhisperModels).noquote() << QStringLiteral("whisper pipe swapped small to large after %1s").arg(secondsSince(start));
    co_return;
  }
}

QCoro::Task<void> WhisperEngine::pinLanguageFromLiveAudio() {
  if (m_pinnedLanguage || !m_pipe || !m_processor) co_return;
  const MeetingTracks tracks = m_processor->tracks();
  QPointer<WhisperEngine> self(this);
  const PipelineHandle pipe = m_pipe;
  QCoro::Task<QVector<float>> reading =
      readAside(tracks.mix, tracks.mix->size() - kLanguageDetectionSamples, tracks.mix->size());
  QVector<float> tail = co_await std::move(reading);
  if (!self) co_return;
  const std::optional<QString> language = co_await detectSpokenLanguage(std::move(tail), pipe);
  if (self && !self->m_pinnedLanguage && language) self->m_pinnedLanguage = language;
}

}  // namespace brevio
