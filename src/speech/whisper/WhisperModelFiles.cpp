#include "speech/whisper/WhisperModelFiles.h"

#include "platform/core/AppPaths.h"
#include "platform/core/Clock.h"
#include "platform/core/DownloadNetwork.h"
#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "speech/whisper/ModelDownloader.h"
#include "speech/whisper/ModelHubAnswers.h"
#include "speech/whisper/WhisperErrors.h"
#include "speech/whisper/WhisperModelFaults.h"
#include "speech/whisper/WhisperModelFetches.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>

#include <qcoro/qcorosignal.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcWhisperFiles, "WhisperEngine")

namespace {

const QStringList kTokenizerFiles = {QStringLiteral("tokenizer_config.json"), QStringLiteral("tokenizer.json")};

std::optional<QString> g_shippedFolderOverride;
bool g_shippedOverridden = false;
RecognizerBackend* g_recognizerOverride = nullptr;
ModelDownload g_downloadOverride;

struct Fetch {
  SharedTask<Unit> task;
  QHash<int, FetchProgress> listeners;
  double last = 0;
};

QMutex g_fetchLock;
QHash<QString, Fetch> g_activeFetches;
QMutex g_counterLock;
int g_listenerCounter = 0;

struct DownloadState {
  QMutex mutex;
  Milliseconds tick{0};
  bool done = false;
  std::optional<QString> failure;
  // Cancelled once `done` holds, so the watchdog looks at once.
  CancellationSource ended;
};

bool isLargeVariant(const QString& variant) { return variant.startsWith(QStringLiteral("openai_whisper-large-v3")); }

void reportFetchProgress(const QString& variant, double fraction) {
  QList<FetchProgress> callbacks;
  {
    QMutexLocker lock(&g_fetchLock);
    auto found = g_activeFetches.find(variant);
    if (found == g_activeFetches.end()) return;
    found->last = fraction;
    callbacks = found->listeners.values();
  }
  for (const FetchProgress& callback : callbacks) callback(fraction);
}

void removeFetchEntry(const QString& variant) {
  QMutexLocker lock(&g_fetchLock);
  g_activeFetches.remove(variant);
}

void copyFolder(const QString& source, const QString& destination) {
  if (!QDir().mkpath(destination))
    throw WhisperError(3, QStringLiteral("Couldn't create %1. Check the free space, then try again.").arg(destination));
  QDirIterator it(source, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  const QDir from(source);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString target = QDir(destination).filePath(from.relativeFilePath(path));
    if (it.fileInfo().isDir()) {
      if (!QDir().mkpath(target))
        throw WhisperError(3, QStringLiteral("Couldn't create %1. Check the free space, then try again.").arg(target));
    } else if (!QFile::copy(path, target)) {
      throw WhisperError(3, QStringLiteral("Couldn't copy the shipped speech model. Check the free space, then try again."));
    }
  }
}

void installShippedModel(const QString& variant, const QString& shipped) {
  const QString folder = whisperModelFolder(variant);
  const QString partial = folder + QStringLiteral(".partial");
  if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
    throw WhisperError(3, QStringLiteral("Couldn't create the speech models folder. Check the free space, then try again."));
  QDir(partial).removeRecursively();
  copyFolder(shipped, partial);
  QDir(folder).removeRecursively();
  if (!QDir().rename(partial, folder))
    throw WhisperError(3, QStringLiteral("Couldn't install the shipped speech model. Check the free space, then try again."));
  reportFetchProgress(variant, 1.0);
}

QCoro::Task<Unit> runDownload(QString variant, std::shared_ptr<DownloadState> state, CancellationToken token) {
  const ModelDownload download = g_downloadOverride ? g_downloadOverride : ModelDownloader::download;
  try {
    const FetchProgress onProgress = [state, variant, token](double fraction) {
      // A download the watchdog gave up on says no more: its failure stands.
      if (token.isCancelled()) return;
      {
        QMutexLocker lock(&state->mutex);
        state->tick = Clock::shared().monotonic();
      }
      reportFetchProgress(variant, fraction);
      WhisperModelFetches::shared().report(variant, WhisperModelFetches::Status::downloading(fraction));
    };
    const QString base = whisperModelsFolder();
    co_await download(variant, base, onProgress, token);
    QMutexLocker lock(&state->mutex);
    state->done = true;
  } catch (const std::exception& error) {
    QMutexLocker lock(&state->mutex);
    state->failure = QString::fromStdString(error.what());
    state->done = true;
  }
  state->ended.cancel();
  co_return Unit{};
}

void logThroughput(const QString& variant, Milliseconds started) {
  const double megabytes = static_cast<double>(folderByteSize(whisperModelFolder(variant))) / 1000000.0;
  const double seconds = static_cast<double>((Clock::shared().monotonic() - started).count()) / 1000.0;
  const double rate = seconds > 0 ? megabytes / seconds : 0;
  qCInfo(lcWhisperFiles).noquote() << QStringLiteral("whisper fetch %1: %2 MB in %3s = %4 MB/s")
                                          .arg(variant, QString::number(megabytes, 'f', 1),
                                               QString::number(seconds, 'f', 1), QString::number(rate, 'f', 2));
}

// How long no byte comes before the hub is said not to answer.
constexpr Milliseconds kHubSilentAfter{15000};

// `keepFolder`: the model folder holds a usable stand-in that a stalled
// download must not take away.
QCoro::Task<void> downloadWithWatchdog(QString variant, double stallTimeout, bool keepFolder,
                                       CancellationToken fetchToken) {
  const Milliseconds started = Clock::shared().monotonic();
  auto state = std::make_shared<DownloadState>();
  state->tick = started;
  CancellationSource downloadCancel;
  const CancellationToken downloadToken = downloadCancel.token();
  SharedTask<Unit> task = SharedTask<Unit>::start(
      [variant, state, downloadToken](CancellationToken) { return runDownload(variant, state, downloadToken); });
  const Milliseconds stall(static_cast<qint64>(stallTimeout * 1000));
  while (true) {
    // The watchdog looks every three seconds, and at once when the download
    // ends or the fetch is cancelled: a finished download is never held for
    // the next look.
    CancellationSource wake;
    const auto wakeOn = [wake](const CancellationToken& token) {
      return token.onCancel([wake]() mutable { wake.cancel(); });
    };
    const CancellationToken endedToken = state->ended.token();
    const quint64 onFetchCancel = wakeOn(fetchToken);
    const quint64 onEnded = wakeOn(endedToken);
    co_await Clock::shared().sleep(Milliseconds(3000), wake.token());
    fetchToken.removeCallback(onFetchCancel);
    endedToken.removeCallback(onEnded);
    if (fetchToken.isCancelled()) {
      downloadCancel.cancel();
      throw TaskCancelled();
    }
    bool done = false;
    std::optional<QString> failure;
    Milliseconds tick{0};
    {
      QMutexLocker lock(&state->mutex);
      done = state->done;
      failure = state->failure;
      tick = state->tick;
    }
    if (done && !failure) {
      logThroughput(variant, started);
      co_return;
    }
    if (done) throw WhisperError(3, *failure);
    // A hub that does not answer is said long before the stall ends the
    // download; the next bytes say it answers again.
    if (Clock::shared().monotonic() - tick >= kHubSilentAfter) {
      WhisperModelFetches& fetches = WhisperModelFetches::shared();
      fetches.report(variant, WhisperModelFetches::Status::silent(fetches.status(variant).fraction));
    }
    if (Clock::shared().monotonic() - tick > stall) {
      downloadCancel.cancel();
      if (!keepFolder) QDir(whisperModelFolder(variant)).removeRecursively();
      throw WhisperError(4, QString::fromLatin1(kModelDownloadStopped));
    }
  }
}

// The download, told to whoever shows the variant's progress: it runs, then
// it is over (the model is in) or it failed.
QCoro::Task<void> reportedDownload(QString variant, double stallTimeout, bool keepFolder, CancellationToken token) {
  using Status = WhisperModelFetches::Status;
  WhisperModelFetches& fetches = WhisperModelFetches::shared();
  fetches.report(variant, Status::downloading(0));
  try {
    co_await downloadWithWatchdog(variant, stallTimeout, keepFolder, token);
  } catch (const TaskCancelled&) {
    fetches.report(variant, Status::idle());
    throw;
  } catch (const std::exception& error) {
    fetches.report(variant, Status::failed(QString::fromUtf8(error.what())));
    throw;
  }
  fetches.report(variant, Status::idle());
}

enum class FetchKind {
  install,         // what is missing or damaged
  replaceStandIn,  // the real model over the stand-in
  refresh,         // files the hub serves anew for a whole model that does not load
  again,           // every file anew, asked for by the user
};

// A whole model that did not load asks the hub once whether it serves other
// files now; the same files are kept, and a hub that cannot be asked (or a
// download that fails) leaves them as they are too.
QCoro::Task<void> refreshFromHub(QString variant, double stallTimeout, CancellationToken token) {
  QStringList changed;
  try {
    changed = co_await ModelDownloader::filesChangedOnHub(variant);
  } catch (const std::exception& error) {
    qCWarning(lcWhisperFiles).noquote()
        << QStringLiteral("whisper %1 keeps its files: the model hub could not be asked for newer ones: %2")
               .arg(variant, describe(error));
    co_return;
  }
  if (changed.isEmpty()) {
    qCInfo(lcWhisperFiles).noquote()
        << QStringLiteral("whisper %1 keeps its files: the model hub serves the same ones").arg(variant);
    co_return;
  }
  qCInfo(lcWhisperFiles).noquote() << QStringLiteral("whisper %1: the model hub serves other files now (%2); fetching them")
                                          .arg(variant, changed.join(QStringLiteral(", ")));
  ModelDownloader::stageUnchangedFiles(variant, changed);
  try {
    co_await reportedDownload(variant, stallTimeout, true, token);
  } catch (const TaskCancelled&) {
    throw;
  } catch (const std::exception& error) {
    qCWarning(lcWhisperFiles).noquote()
        << QStringLiteral("whisper %1 keeps its files: the newer ones did not download: %2").arg(variant, describe(error));
  }
}

QCoro::Task<Unit> runFetch(QString variant, double stallTimeout, FetchKind kind, CancellationToken token) {
  // Never finish before the caller has stored the entry.
  co_await yieldOnce();
  try {
    if (kind == FetchKind::refresh) {
      co_await refreshFromHub(variant, stallTimeout, token);
    } else if (kind == FetchKind::again) {
      QDir(ModelDownloader::stagingFolder(variant)).removeRecursively();
      co_await reportedDownload(variant, stallTimeout, true, token);
    } else if (kind == FetchKind::replaceStandIn) {
      if (whisperModelIsStandIn(variant)) co_await reportedDownload(variant, stallTimeout, true, token);
    } else if (!whisperModelIsComplete(variant)) {
      const auto shipped = shippedModelURL(variant);
      if (shipped && !holdsPocketsphinxModel(*shipped)) {
        installShippedModel(variant, *shipped);
      } else {
        // The real model is fetched first; the pocketsphinx stand-in only
        // takes its place when it cannot be had (no network, no hub).
        std::optional<QString> failure;
        try {
          co_await reportedDownload(variant, stallTimeout, false, token);
        } catch (const TaskCancelled&) {
          throw;
        } catch (const std::exception& error) {
          if (!shipped) throw;
          failure = QString::fromUtf8(error.what());
        }
        if (failure) {
          qCWarning(lcWhisperFiles).noquote()
              << QStringLiteral("whisper fetch %1 failed (%2); using the pocketsphinx English model instead")
                     .arg(variant, *failure);
          installShippedModel(variant, *shipped);
        }
      }
    }
  } catch (...) {
    removeFetchEntry(variant);
    throw;
  }
  removeFetchEntry(variant);
  co_return Unit{};
}

QCoro::Task<QByteArray> fetchTokenizerFile(QNetworkAccessManager& network, QString repository, QString file) {
  const QUrl url(modelHubBaseURL() + QStringLiteral("/") + repository + QStringLiteral("/resolve/main/") + file);
  if (!url.isValid() || url.scheme().isEmpty()) throw WhisperError(2, QStringLiteral("Could not download the tokenizer."));
  if (!modelHubAllows(url)) throw WhisperError(2, QString::fromUtf8(kHubNeedsHttps));
  // The whole answer is held, so it is held only as far as a tokenizer's
  // file can be; a resource that takes longer than two minutes is dropped.
  CancellationSource resourceTimeout;
  const auto timeout =
      Clock::shared().schedule(Milliseconds(120000), [resourceTimeout]() mutable { resourceTimeout.cancel(); });
  const QString item = repository + u'/' + file;
  HubBody answer;
  try {
    QCoro::Task<HubBody> fetching = fetchHubBody(network, url, item, hubFileCap(file), resourceTimeout.token());
    answer = co_await std::move(fetching);
  } catch (const RecognizerError& error) {
    throw WhisperError(2, QString::fromUtf8(error.what()));
  }
  if (answer.status == 0)
    throw WhisperError(2, QStringLiteral("Could not download the tokenizer: the model hub at %1 could not be reached "
                                         "(%2). Check your connection and try again.")
                              .arg(modelHubName(), answer.transportError));
  if (answer.status != 200)
    throw WhisperError(2, QStringLiteral("Could not download the tokenizer. ") + hubStatusText(answer.status, item));
  const QJsonDocument document = QJsonDocument::fromJson(answer.body);
  if (!document.isObject() && !document.isArray())
    throw WhisperError(
        2, QStringLiteral("The tokenizer download returned unexpected data — you may be behind a Wi-Fi login page."));
  co_return answer.body;
}

}  // namespace

QString describe(const std::exception& error) { return QString::fromStdString(error.what()); }

QString whisperModelsFolder() { return QDir(appDataFolder()).filePath(QStringLiteral("models")); }

QString whisperModelRepository(const QString& variant) {
  return isLargeVariant(variant) ? QStringLiteral("openai/whisper-large-v3-turbo") : QStringLiteral("openai/whisper-base");
}

QString whisperModelFolder(const QString& variant) {
  return QDir(whisperModelsFolder()).filePath(QStringLiteral("models/") + whisperModelRepository(variant) + u'/' + variant);
}

QString whisperTokenizerFolder(const QString& variant) {
  if (isLargeVariant(variant)) return whisperModelsFolder();
  return QDir(whisperModelsFolder()).filePath(QStringLiteral("tokenizer-") + variant);
}

QString whisperTokenizerRepository(const QString& variant) {
  return isLargeVariant(variant) ? QStringLiteral("openai/whisper-large-v3") : QStringLiteral("openai/whisper-base");
}

namespace {

// Whole on disk, whether or not the engine can use it: a model that is whole
// but does not load is kept, since a new download would bring the same files.
bool holdsCheckpoint(const QString& folder) {
  return QFileInfo(QDir(folder).filePath(QLatin1String(whisper::kWeightsFile))).exists() &&
         !findWhisperModelFaults(folder).isDamaged();
}

}  // namespace

bool whisperModelIsComplete(const QString& variant) {
  const QString folder = whisperModelFolder(variant);
  if (QFileInfo(QDir(folder).filePath(QLatin1String(whisper::kWeightsFile))).exists()) return holdsCheckpoint(folder);
  return holdsPocketsphinxModel(folder);
}

std::optional<QString> shippedModelURL(const QString& item) {
  QString root;
  if (g_shippedOverridden) {
    if (!g_shippedFolderOverride) return std::nullopt;
    root = *g_shippedFolderOverride;
  } else {
    root = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/brevio/BundledSpeechModel"));
  }
  const QString path = QDir(root).filePath(item);
  if (QFileInfo::exists(path)) return QDir::cleanPath(path);
  // A fresh machine has no Whisper model and maybe no network: the base
  // variant then ships as the system's own English recognizer model.
  if (item == QLatin1String(kWhisperBase)) {
    const QString standIn = pocketsphinxModelFolder();
    if (holdsPocketsphinxModel(standIn)) return QDir::cleanPath(standIn);
  }
  return std::nullopt;
}

bool whisperModelIsStandIn(const QString& variant) {
  const QString folder = whisperModelFolder(variant);
  if (holdsCheckpoint(folder)) return false;
  if (holdsPocketsphinxModel(folder)) return true;
  if (whisperModelIsComplete(variant)) return false;
  const auto shipped = shippedModelURL(variant);
  return shipped && holdsPocketsphinxModel(*shipped);
}

void setShippedModelsFolderForTesting(const std::optional<QString>& folder) {
  g_shippedOverridden = true;
  g_shippedFolderOverride = folder;
}

bool modelHubAllows(const QUrl& url) {
  if (!url.isValid()) return false;
  if (url.scheme() == QLatin1String("https")) return true;
  if (url.scheme() != QLatin1String("http")) return false;
  if (url.host() == QLatin1String("localhost")) return true;
  const QHostAddress address(url.host());
  return !address.isNull() && address.isLoopback();
}

QString modelHubBaseURL() {
  const auto stored = UserDefaults::standard().string(QStringLiteral("modelHubBaseURL"));
  QString base = stored && !stored->isEmpty() ? *stored : QStringLiteral("https://huggingface.co");
  while (base.endsWith(u'/')) base.chop(1);
  return base;
}

QString pocketsphinxModelFolder() {
  const auto stored = UserDefaults::standard().string(QStringLiteral("pocketsphinxModelFolder"));
  return stored && !stored->isEmpty() ? *stored : QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

PocketsphinxModel pocketsphinxModelLocation() { return PocketsphinxModel::inFolder(pocketsphinxModelFolder()); }

RecognizerBackend& speechRecognizer() {
  if (g_recognizerOverride) return *g_recognizerOverride;
  static PocketsphinxRecognizer* standIn = new PocketsphinxRecognizer(pocketsphinxModelLocation());
  static whisper::WhisperRecognizer* recognizer = new whisper::WhisperRecognizer(*standIn);
  return *recognizer;
}

void overrideSpeechRecognizer(RecognizerBackend* backend) { g_recognizerOverride = backend; }

void overrideModelDownload(ModelDownload download) { g_downloadOverride = std::move(download); }

namespace {

// Joins the variant's running fetch or starts one.
QCoro::Task<void> joinFetch(QString variant, FetchProgress onProgress, double stallTimeout, FetchKind kind) {
  int id = 0;
  {
    QMutexLocker lock(&g_counterLock);
    id = ++g_listenerCounter;
  }
  SharedTask<Unit> task;
  double last = 0;
  {
    QMutexLocker lock(&g_fetchLock);
    auto found = g_activeFetches.find(variant);
    if (found == g_activeFetches.end()) {
      Fetch fetch;
      fetch.task = SharedTask<Unit>::start(
          [variant, stallTimeout, kind](CancellationToken token) {
            return runFetch(variant, stallTimeout, kind, token);
          });
      found = g_activeFetches.insert(variant, fetch);
    }
    if (onProgress) found->listeners.insert(id, onProgress);
    task = found->task;
    last = found->last;
  }
  if (onProgress && last > 0) onProgress(last);
  auto removeListener = [variant, id] {
    QMutexLocker lock(&g_fetchLock);
    auto found = g_activeFetches.find(variant);
    if (found != g_activeFetches.end()) found->listeners.remove(id);
  };
  try {
    co_await task.wait();
  } catch (...) {
    removeListener();
    throw;
  }
  removeListener();
}


QSet<QString> g_askedHub;  // variants whose kept load failure asked the hub in this run

// Once a run, and only of the real hub: a test that replaced the download
// stands for the hub itself.
bool asksHubNow(const QString& variant) {
  if (g_downloadOverride || !WhisperModelFiles::keptLoadFailure(variant)) return false;
  QMutexLocker lock(&g_fetchLock);
  if (g_askedHub.contains(variant)) return false;
  g_askedHub.insert(variant);
  return true;
}

}  // namespace

void forgetHubQuestionsForTesting() {
  QMutexLocker lock(&g_fetchLock);
  g_askedHub.clear();
}

namespace {

QString loadFailureFile(const QString& variant) {
  return QDir(whisperModelFolder(variant)).filePath(QStringLiteral("load-failure.json"));
}

}  // namespace

QCoro::Task<void> WhisperModelFiles::fetchModel(QString variant, FetchProgress onProgress, double stallTimeout) {
  if (whisperModelIsComplete(variant)) {
    if (asksHubNow(variant)) co_await joinFetch(variant, std::move(onProgress), stallTimeout, FetchKind::refresh);
    co_return;
  }
  co_await joinFetch(variant, std::move(onProgress), stallTimeout, FetchKind::install);
}

QCoro::Task<void> WhisperModelFiles::downloadAgain(QString variant, FetchProgress onProgress) {
  co_await joinFetch(variant, std::move(onProgress), 90, FetchKind::again);
}

void WhisperModelFiles::keepLoadFailure(const QString& variant, const QString& reason) {
  if (!QFileInfo(whisperModelFolder(variant)).isDir()) return;
  {
    // The hub served these files in this run, or was asked already.
    QMutexLocker lock(&g_fetchLock);
    g_askedHub.insert(variant);
  }
  const QByteArray record = QJsonDocument(QJsonObject{{QStringLiteral("reason"), reason}}).toJson();
  writeFileAtomically(loadFailureFile(variant), record, false);
}

void WhisperModelFiles::forgetLoadFailure(const QString& variant) { QFile::remove(loadFailureFile(variant)); }

std::optional<QString> WhisperModelFiles::keptLoadFailure(const QString& variant) {
  QFile file(loadFailureFile(variant));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QString reason = QJsonDocument::fromJson(file.read(64 * 1024)).object().value(QLatin1String("reason")).toString();
  if (reason.isEmpty()) return std::nullopt;
  return reason;
}

QCoro::Task<void> WhisperModelFiles::replaceStandIn(QString variant, double stallTimeout) {
  if (!holdsPocketsphinxModel(whisperModelFolder(variant)) || !whisperModelIsStandIn(variant)) co_return;
  co_await joinFetch(variant, {}, stallTimeout, FetchKind::replaceStandIn);
}

QCoro::Task<void> WhisperModelFiles::fetchTokenizer(QString variant) {
  const QString folder = whisperTokenizerFolder(variant);
  const QString repository = whisperTokenizerRepository(variant);
  if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("tokenizer.json")))) co_return;
  // The stand-in brings its vocabulary in its pronunciation dictionary, and a
  // downloaded checkpoint its own tokenizer.json, which the load reads when
  // the tokenizer folder has none: neither needs the network.
  if (whisperModelIsStandIn(variant) || holdsCheckpoint(whisperModelFolder(variant))) co_return;
  if (const auto shipped = shippedModelURL(QStringLiteral("tokenizer-") + variant)) {
    installShippedTokenizer(*shipped, folder);
    co_return;
  }
  if (!QDir().mkpath(folder))
    throw WhisperError(2, QStringLiteral("Could not download the tokenizer."));
  DownloadNetwork network;
  for (const QString& file : kTokenizerFiles) {
    const QByteArray body = co_await fetchTokenizerFile(network, repository, file);
    const WriteOutcome written = writeFileAtomically(QDir(folder).filePath(file), body, false);
    if (!written.ok)
      throw WhisperError(2, QStringLiteral("Couldn't save the tokenizer. Check the free space, then try again."));
  }
}

void WhisperModelFiles::installShippedTokenizer(const QString& source, const QString& tokenizerFolder) {
  const QString parent = QFileInfo(QDir::cleanPath(tokenizerFolder)).absolutePath();
  if (!QDir().mkpath(parent)) throw WhisperError(2, QStringLiteral("Couldn't create the speech models folder."));
  const QString staging =
      QDir(parent).filePath(QStringLiteral("tokenizer-staging-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
  try {
    copyFolder(source, staging);
    if (QDir::cleanPath(tokenizerFolder) != QDir::cleanPath(whisperModelsFolder())) {
      QDir(tokenizerFolder).removeRecursively();
      if (!QDir().rename(staging, tokenizerFolder))
        throw WhisperError(2, QStringLiteral("Couldn't install the shipped tokenizer."));
    } else {
      QDir().mkpath(tokenizerFolder);
      for (const QString& file : kTokenizerFiles) {
        const QString staged = QDir(staging).filePath(file);
        if (!QFileInfo::exists(staged)) continue;
        const QString target = QDir(tokenizerFolder).filePath(file);
        QFile::remove(target);
        if (!QFile::rename(staged, target)) throw WhisperError(2, QStringLiteral("Couldn't install the shipped tokenizer."));
      }
    }
  } catch (...) {
    QDir(staging).removeRecursively();
    throw;
  }
  QDir(staging).removeRecursively();
}

namespace {

// The download fetches only the files its staging folder lacks: the whole
// ones of a damaged model wait there, so only the damaged ones come over the
// network again.
void stageWholeFiles(const QString& variant, const WhisperModelFaults& faults) {
  const QString folder = whisperModelFolder(variant);
  const QString staging = ModelDownloader::stagingFolder(variant);
  if (!QDir().mkpath(staging)) return;
  QStringList files = ModelDownloader::fileList(variant);
  files << QLatin1String(ModelDownloader::kRecordFile);
  for (const QString& file : files) {
    const QString path = QDir(folder).filePath(file);
    if (faults.damaged.contains(file) || !QFileInfo(path).isFile()) continue;
    const QString target = QDir(staging).filePath(file);
    QFile::remove(target);
    QFile::rename(path, target);
  }
}

}  // namespace

void WhisperModelFiles::stageWholeFilesOfDamagedModel(const QString& variant) {
  const QString folder = whisperModelFolder(variant);
  if (!QFileInfo::exists(folder) || holdsPocketsphinxModel(folder)) return;
  const WhisperModelFaults faults = findWhisperModelFaults(folder);
  if (!faults.damaged.isEmpty()) stageWholeFiles(variant, faults);
}

bool WhisperModelFiles::removeDamagedFiles(const QString& variant) {
  const QString folder = whisperModelFolder(variant);
  const WhisperModelFaults faults = findWhisperModelFaults(folder, whisperTokenizerFolder(variant));
  if (!faults.isDamaged()) return false;
  if (faults.tokenizerDamaged) removeWhisperTokenizer(variant);
  if (faults.damaged.isEmpty()) return true;
  stageWholeFiles(variant, faults);
  QDir(folder).removeRecursively();
  return true;
}

void WhisperModelFiles::removeWhisperTokenizer(const QString& variant) {
  const QString folder = whisperTokenizerFolder(variant);
  if (QDir::cleanPath(folder) == QDir::cleanPath(whisperModelsFolder())) {
    for (const QString& file : kTokenizerFiles) QFile::remove(QDir(folder).filePath(file));
  } else {
    QDir(folder).removeRecursively();
  }
}

bool WhisperModelFiles::isFetching(const QString& variant) {
  QMutexLocker lock(&g_fetchLock);
  const auto found = g_activeFetches.constFind(variant);
  return found != g_activeFetches.constEnd() && !found->task.isDone();
}

int WhisperModelFiles::listenerCounter() {
  QMutexLocker lock(&g_counterLock);
  return g_listenerCounter;
}

qint64 folderByteSize(const QString& folder) {
  qint64 total = 0;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    total += it.fileInfo().size();
  }
  return total;
}

}  // namespace brevio
