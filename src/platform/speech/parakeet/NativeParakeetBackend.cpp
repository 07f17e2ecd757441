#include "platform/speech/parakeet/NativeParakeetBackend.h"

#include "platform/core/Log.h"
#include "platform/speech/InferenceSettings.h"
#include "platform/speech/PoolOutcome.h"
#include "platform/speech/parakeet/LibraryCheckpoint.h"
#include "platform/speech/parakeet/NativeParakeetStreamer.h"
#include "platform/speech/parakeet/ParakeetTokenTimings.h"
#include "platform/speech/engine/AddressSpace.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/engine/MemoryShortNotice.h"
#include "platform/speech/engine/ModelAdmission.h"
#include "platform/speech/engine/WorkerPool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace brevio::parakeet {

BREVIO_LOG_CATEGORY(lcParakeetBackend, "Recognizer")

namespace {

constexpr double kSampleRate = 16000.0;

const QString kModelName = QStringLiteral("Parakeet");

// A load reserves the checkpoint's size in address space, read into a
// tensor at a time, beside the network it lays out (about half the file on
// either path), and its first decode has OpenBLAS map a buffer for every worker.
// Under a cap on the address space that does not hold them all, a copy
// would fail half way and OpenBLAS would retry its mapping for ever; where
// the machine or this session's group has less memory free than the load
// takes, the kernel would end the app for a model it can do without. Either
// way the load is refused before it starts, and says why.
void refuseWhatMemoryCannotHold(const QString& checkpoint) {
  const QFileInfo file(QFileInfo(checkpoint).isDir()
                           ? QDir(checkpoint).filePath(QLatin1String(LibraryCheckpoint::kWeightsFile))
                           : checkpoint);
  if (const std::optional<long long> left = engine::addressSpaceLeft()) {
    const long long needed = 2 * file.size() + engine::workerThreads() * engine::kBlasBufferBytes;
    if (*left < needed) {
      throw RecognizerResourceError(
          QStringLiteral("This session lets Tavlin use %1 more memory (ulimit -v), and Parakeet needs about %2. "
                         "Raise the limit or close other programs, then try again.")
              .arg(engine::gigabytesText(*left), engine::gigabytesText(needed))
              .toStdString());
    }
  }
  const engine::ModelAdmission admission = engine::admitModel(engine::modelLoadBytes(file.size()), engine::readMemory());
  if (admission.admitted) return;
  const QString sentence =
      engine::memoryShortSentence(kModelName, admission, QStringLiteral("speech is transcribed with Whisper"));
  qCWarning(lcParakeetBackend).noquote() << sentence;
  engine::MemoryShortNotice::shared().refused(kModelName, sentence);
  // Begins with the model's name, so a meeting's notice goes on from it.
  throw RecognizerResourceError(QStringLiteral("Parakeet needs about %1 of free memory and only %2 is free.")
                                    .arg(engine::gigabytesText(admission.needed),
                                         engine::gigabytesText(admission.room.value_or(0)))
                                    .toStdString());
}

std::shared_ptr<const ParakeetNetwork> networkOf(const std::shared_ptr<ParakeetModelSet>& models) {
  const auto native = std::dynamic_pointer_cast<NativeParakeetModels>(models);
  if (!native || !native->network())
    throw RecognizerError("The Parakeet model is not loaded. Install Parakeet again in Settings.");
  return native->network();
}

}  // namespace

QString archiveIn(const QString& folder) {
  const QDir dir(folder);
  if (QFileInfo(dir.filePath(QLatin1String(kPublishedArchive))).isFile()) return dir.filePath(QLatin1String(kPublishedArchive));
  const QStringList archives = dir.entryList({QStringLiteral("*.nemo")}, QDir::Files);
  return archives.size() == 1 ? dir.filePath(archives.front()) : QString();
}

QString checkpointIn(const QString& folder) {
  const QString archive = archiveIn(folder);
  if (!archive.isEmpty()) return archive;
  return LibraryCheckpoint::isLibraryFolder(folder) ? QDir(folder).absolutePath() : QString();
}

QCoro::Task<std::shared_ptr<ParakeetModelSet>> NativeParakeetBackend::loadModels(QString folder, QString archiveSha256) {
  const QString archive = checkpointIn(folder);
  if (archive.isEmpty())
    throw RecognizerError("The Parakeet model folder holds no model file. Install Parakeet again in Settings.");
  const InferenceSettings settings = storedInferenceSettings();
  const engine::MatrixPath path = engine::matrixPathFor(settings.precision);
  engine::applyInferenceThreads(settings.threads);
  const NetworkLoader loader = m_loader;
  QElapsedTimer timer;
  timer.start();
  const std::string digest = archiveSha256.toStdString();
  auto load = [loader, archive, path, digest] {
    refuseWhatMemoryCannotHold(archive);
    return loader(archive, path, digest);
  };
  QCoro::Task<PoolOutcome<std::shared_ptr<const ParakeetNetwork>>> loading = runOnPool(load);
  const PoolOutcome<std::shared_ptr<const ParakeetNetwork>> outcome = co_await loading;
  const std::shared_ptr<const ParakeetNetwork> network = outcome.take();
  if (!network) throw RecognizerError("The Parakeet model could not be read. Install Parakeet again in Settings.");
  engine::MemoryShortNotice::shared().loaded(kModelName);
  qCInfo(lcParakeetBackend).noquote() << QStringLiteral("parakeet networks ready in %1 s, matrix products on %2")
                                             .arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1)
                                             .arg(engine::matrixPathName(network->matrixPath()));
  co_return std::make_shared<NativeParakeetModels>(network);
}

QCoro::Task<std::shared_ptr<ParakeetTranscriber>> NativeParakeetBackend::makeTranscriber(
    std::shared_ptr<ParakeetModelSet> models) {
  co_return std::make_shared<NativeParakeetTranscriber>(networkOf(models), m_windows);
}

std::unique_ptr<ParakeetStreamer> NativeParakeetBackend::makeStreamer(std::shared_ptr<ParakeetModelSet> models,
                                                                      ParakeetStreamConfig config) {
  const auto native = std::dynamic_pointer_cast<NativeParakeetModels>(models);
  return std::make_unique<NativeParakeetStreamer>(native ? native->network() : nullptr, std::move(config));
}

QCoro::Task<ParakeetResult> NativeParakeetTranscriber::transcribe(QVector<float> samples,
                                                                  std::optional<QString> language,
                                                                  CancellationToken stop) {
  Q_UNUSED(language);
  const std::shared_ptr<const ParakeetNetwork> network = m_network;
  // The decode ends when the manager goes or when its caller stops it.
  const auto halt = std::make_shared<CancellationSource>();
  const CancellationToken dropped = m_stop.token();
  const quint64 onDropped = dropped.onCancel([halt] { halt->cancel(); });
  const quint64 onStopped = stop.onCancel([halt] { halt->cancel(); });
  const CancellationToken stopped = halt->token();
  const WindowSizes windows = m_windows;
  auto decode = [network, samples, stopped, windows] {
    return transcribeInWindows(*network, samples.constData(), size_t(samples.size()), stopped, windows);
  };
  QCoro::Task<PoolOutcome<std::vector<DecodedToken>>> decoding = runOnPool(decode);
  const PoolOutcome<std::vector<DecodedToken>> outcome = co_await decoding;
  dropped.removeCallback(onDropped);
  stop.removeCallback(onStopped);
  const std::vector<DecodedToken> tokens = outcome.take();
  if (stopped.isCancelled()) throw RecognizerError("The Parakeet transcription was stopped.");
  const PieceSpelling spelling(network->pieces(), network->unknownPiece());
  ParakeetResult result;
  result.text = tokenText(tokens, spelling);
  result.duration = double(samples.size()) / kSampleRate;
  result.tokenTimings = tokenTimings(tokens, spelling, network->frameSeconds());
  co_return result;
}

}  // namespace brevio::parakeet
