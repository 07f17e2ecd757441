#include "speech/parakeet/ParakeetRecognizer.h"

#include "platform/core/Analytics.h"
#include "platform/core/Clock.h"
#include "platform/core/CoReturnCopy.h"
#include "platform/core/FailureText.h"
#include "platform/core/Log.h"
#include "platform/core/ThreadContext.h"
#include "platform/speech/Recognizer.h"
#include "speech/parakeet/ParakeetErrors.h"
#include "speech/parakeet/ParakeetModel.h"
#include "speech/parakeet/ParakeetModelStore.h"
#include "speech/whisper/WhisperErrors.h"

#include <QCoreApplication>
#include <QPointer>

namespace brevio {

BREVIO_LOG_CATEGORY(lcParakeetRecognizer, "Dictation")

namespace {

constexpr qsizetype kPrimeSamples = 16000;

// Its words end a sentence the user may read.
QString describeError(const std::exception_ptr& error) {
  return failureText(error, QStringLiteral("an unknown error"));
}

// A load refused for want of memory says nothing about the model's files:
// they stay installed, and a later load, with memory free, takes them.
bool wantedResources(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const RecognizerResourceError&) {
    return true;
  } catch (...) {
    return false;
  }
}

void onMainThread(std::function<void()> work) {
  if (QCoreApplication::instance()) postTo(QCoreApplication::instance(), std::move(work));
}

}  // namespace

QCoro::Task<QString> OnDeviceParakeetDecoder::decode(QVector<float> samples, CancellationToken stop) {
  const std::shared_ptr<ParakeetTranscriber> manager = m_manager;
  QCoro::Task<ParakeetResult> decoding = manager->transcribe(std::move(samples), std::nullopt, std::move(stop));
  const ParakeetResult result = co_await std::move(decoding);
  co_return result.text.trimmed();
}

ParakeetRecognizer::ParakeetRecognizer(Loader loader, std::function<bool()> installedCheck, QObject* parent)
    : QObject(parent), m_loader(std::move(loader)), m_installedCheck(std::move(installedCheck)) {}

ParakeetRecognizer& ParakeetRecognizer::shared() {
  static ParakeetRecognizer* instance =
      new ParakeetRecognizer(&ParakeetRecognizer::loadFromStore, &ParakeetModelStore::isInstalled);
  return *instance;
}

bool ParakeetRecognizer::isShared() const { return this == &shared(); }

void ParakeetRecognizer::requestRecheck() {
  if (!isShared()) return;
  onMainThread([] { ParakeetModel::shared().recheckFiles(); });
}

QCoro::Task<void> ParakeetRecognizer::load() {
  QCoro::Task<DecoderHandle> loading = loadedDecoder(true);
  co_await std::move(loading);
}

QCoro::Task<QString> ParakeetRecognizer::transcribe(QVector<float> samples, CancellationToken token) {
  QCoro::Task<DecoderHandle> loading = loadedDecoder(true);
  const DecoderHandle decoder = co_await std::move(loading);
  const std::function<QCoro::Task<QString>()> operation = [decoder, samples, token]() { return decoder->decode(samples, token); };
  QCoro::Task<QString> running = m_gate.run<QString>(operation, token);
  co_return co_await std::move(running);
}

QCoro::Task<std::shared_ptr<ParakeetModelSet>> ParakeetRecognizer::ensureLoaded() {
  QCoro::Task<DecoderHandle> loading = loadedDecoder(true);
  const DecoderHandle decoder = co_await std::move(loading);
  const auto onDevice = std::dynamic_pointer_cast<OnDeviceParakeetDecoder>(decoder);
  if (!onDevice || !onDevice->models()) throw ParakeetUnavailable(QStringLiteral("the Parakeet model has no files to share"));
  co_return onDevice->models();
}

void ParakeetRecognizer::reset() {
  m_decoder.reset();
  m_loading.reset();
}

QCoro::Task<DecoderHandle> ParakeetRecognizer::loadedDecoder(bool verifying) {
  if (m_decoder) co_return copyOf(m_decoder);
  qint64 generation = 0;
  SharedTask<DecoderHandle> task;
  bool report = false;
  if (m_loading) {
    generation = m_loading->generation;
    task = m_loading->task;
  } else {
    generation = ++m_generation;
    report = verifying && m_installedCheck();
    const Loader loader = m_loader;
    task = SharedTask<DecoderHandle>::start([loader, verifying](CancellationToken) { return loader(verifying); });
    m_loading = Loading{generation, task};
  }
  QPointer<ParakeetRecognizer> self(this);
  DecoderHandle result;
  std::exception_ptr failure;
  try {
    QCoro::Task<DecoderHandle> waiting = task.wait();
    result = co_await std::move(waiting);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) throw TaskCancelled();
  if (m_generation == generation) {
    m_loading.reset();
    if (!failure) {
      const bool wasCold = !m_decoder;
      m_decoder = result;
      if (wasCold && isShared()) onMainThread([] { ParakeetModel::shared().markWarm(); });
      co_return result;
    }
    const QString description = describeError(failure);
    qCCritical(lcParakeetRecognizer).noquote() << QStringLiteral("dictation: parakeet load failed: %1").arg(description);
    if (report && isShared() && !wantedResources(failure)) {
      Analytics::trackParakeetLoadFailed(QStringLiteral("load_failed"));
      onMainThread([description] { ParakeetModel::shared().loadFailed(description); });
    }
    std::rethrow_exception(failure);
  }
  if (m_decoder) co_return copyOf(m_decoder);
  if (m_loading) {
    QCoro::Task<DecoderHandle> joining = loadedDecoder(verifying);
    co_return co_await std::move(joining);
  }
  throw TaskCancelled();
}

QCoro::Task<DecoderHandle> ParakeetRecognizer::loadFromStore(bool verifying) {
  std::exception_ptr last =
      std::make_exception_ptr(ParakeetUnavailable(QStringLiteral("the Parakeet model isn't installed")));
  if (!parakeetBackend()) throw ParakeetUnavailable(parakeetUnavailableReason());
  if (verifying && !ParakeetModelStore::isInstalled()) {
    // A finished download whose files changed since is damaged, not missing:
    // the check says which file and how.
    if (ParakeetModelStore::downloadFinished()) {
      const QString folder = ParakeetModelStore::downloadedFolder();
      QCoro::Task<void> checking = ParakeetModelStore::verifyAside(folder, ParakeetModelStore::closestLayout(folder),
                                                                   ParakeetModelStore::ArchiveHash::byTheLoad);
      co_await std::move(checking);
    }
    std::rethrow_exception(last);
  }
  for (const ParakeetModelStore::Candidate& candidate : ParakeetModelStore::candidates()) {
    const QString place = candidate.fromAppBundle ? QStringLiteral("the app bundle") : QStringLiteral("the download");
    try {
      if (verifying) {
        QCoro::Task<void> checking = ParakeetModelStore::verifyAside(
            candidate.folder, ParakeetModelStore::pinsOf(candidate.folder), ParakeetModelStore::ArchiveHash::byTheLoad);
        co_await std::move(checking);
      }
      QCoro::Task<DecoderHandle> loading = loadAndPrime(candidate.folder, place);
      DecoderHandle decoder = co_await std::move(loading);
      if (candidate.fromAppBundle) ParakeetModelStore::removeDownloadedDuplicate();
      co_return decoder;
    } catch (...) {
      last = std::current_exception();
    }
    qCCritical(lcParakeetRecognizer).noquote()
        << QStringLiteral("dictation: parakeet from %1 failed: %2").arg(place, describeError(last));
    if (candidate.fromAppBundle) {
      ParakeetModelStore::setBundleRejected(true);
      Analytics::trackParakeetLoadFailed(QStringLiteral("bundle_rejected"));
    }
  }
  std::rethrow_exception(last);
}

QCoro::Task<DecoderHandle> ParakeetRecognizer::loadAndPrime(QString folder, QString place) {
  ParakeetBackend* backend = parakeetBackend();
  if (!backend) throw ParakeetUnavailable(parakeetUnavailableReason());
  const Milliseconds began = Clock::shared().monotonic();
  QCoro::Task<std::shared_ptr<ParakeetModelSet>> loadingModels = backend->loadModels(folder, ParakeetModelStore::weightsSha256(folder));
  const std::shared_ptr<ParakeetModelSet> models = co_await std::move(loadingModels);
  QCoro::Task<std::shared_ptr<ParakeetTranscriber>> making = backend->makeTranscriber(models);
  const std::shared_ptr<ParakeetTranscriber> manager = co_await std::move(making);
  auto decoder = std::make_shared<OnDeviceParakeetDecoder>(manager, models);
  QCoro::Task<QString> priming = decoder->decode(QVector<float>(kPrimeSamples, 0.0f));
  co_await std::move(priming);
  const double seconds = double((Clock::shared().monotonic() - began).count()) / 1000.0;
  qCInfo(lcParakeetRecognizer).noquote()
      << QStringLiteral("dictation: parakeet loaded from %1 and primed in %2s").arg(place, QString::number(seconds, 'f', 2));
  co_return decoder;
}

}  // namespace brevio
