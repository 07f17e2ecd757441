#include "speech/whisper/ModelDownloader.h"

#include "platform/core/DownloadNetwork.h"
#include "platform/core/Log.h"
#include "platform/speech/Recognizer.h"
#include "platform/speech/whisper/WhisperConfig.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "speech/whisper/DownloadShare.h"
#include "speech/whisper/FileDigest.h"
#include "speech/whisper/ModelHubAnswers.h"
#include "speech/whisper/WhisperModelFaults.h"
#include "speech/whisper/WhisperModelFiles.h"
#include "platform/core/RunAside.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <unistd.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcModelDownload, "WhisperEngine")

namespace {

// What a file on the hub is called in a sentence: its repository and name.
QString hubItem(const QUrl& url) {
  QString path = url.path();
  // <repository>/resolve/<revision>/<file>
  const qsizetype resolve = path.indexOf(QStringLiteral("/resolve/"));
  const qsizetype revisionEnd = resolve >= 0 ? path.indexOf(u'/', resolve + 9) : -1;
  if (revisionEnd > 0) path = path.left(resolve) + path.mid(revisionEnd);
  while (path.startsWith(u'/')) path.remove(0, 1);
  return path;
}

bool looksLikeWebPage(const QByteArray& head, const QString& contentType) {
  if (contentType.contains(QStringLiteral("text/html"), Qt::CaseInsensitive)) return true;
  const QByteArray start = head.trimmed().left(15).toLower();
  return start.startsWith("<!doctype") || start.startsWith("<html");
}

// The first byte of a 206 answer's Content-Range ("bytes 100-199/200").
qint64 rangeStart(const QByteArray& contentRange) {
  const QByteArray value = contentRange.trimmed();
  if (!value.startsWith("bytes ")) return -1;
  bool ok = false;
  const qint64 start = value.mid(6, value.indexOf('-') - 6).toLongLong(&ok);
  return ok ? start : -1;
}

// The validator (ETag, else Last-Modified) of the version a part was cut
// from, kept beside the part: a resume asks for the rest of that version only.
QString validatorFile(const QString& part) { return part + QStringLiteral(".validator"); }

QByteArray storedValidator(const QString& part) {
  QFile file(validatorFile(part));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.read(1024).trimmed();
}

// A weak ETag cannot validate a range, so only a strong one is kept.
QByteArray validatorOf(const QByteArray& etag, const QByteArray& lastModified) {
  return !etag.isEmpty() && !etag.startsWith("W/") ? etag : lastModified;
}

void storeValidator(const QString& part, const QByteArray& etag, const QByteArray& lastModified) {
  const QByteArray validator = validatorOf(etag, lastModified);
  if (validator.isEmpty()) {
    QFile::remove(validatorFile(part));
    return;
  }
  QFile file(validatorFile(part));
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(validator);
}

// The listed version a part was cut from, kept beside the part: where the
// repository's listing names each file's version, a resume asks for the
// rest of that version only, and the whole file is then checked against it.
QString listedFile(const QString& part) { return part + QStringLiteral(".listed"); }

QByteArray listedText(const ListedVersion& listed) {
  if (!listed.namesVersion()) return {};
  const char* kind = listed.digest.kind == FileDigest::Kind::sha256 ? "sha256" : "git-blob";
  return QByteArray(kind) + ' ' + listed.digest.hex.toLatin1() + ' ' + QByteArray::number(listed.size);
}

QByteArray storedListed(const QString& part) {
  QFile file(listedFile(part));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.read(1024).trimmed();
}

void storeListed(const QString& part, const QByteArray& listed) {
  if (listed.isEmpty()) {
    QFile::remove(listedFile(part));
    return;
  }
  QFile file(listedFile(part));
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(listed);
}

void removePart(const QString& part) {
  QFile::remove(part);
  QFile::remove(validatorFile(part));
  QFile::remove(listedFile(part));
}

// Whether the whole file is the listed version; hashed aside, since the
// weights run to gigabytes.
QCoro::Task<bool> isListedVersion(QString file, ListedVersion listed) {
  QCoro::Task<bool> hashing = runAside([file, listed] {
    if (QFileInfo(file).size() != listed.size) return false;
    try {
      return digestOfFile(file, listed.digest.kind) == listed.digest;
    } catch (const std::runtime_error&) {
      return false;
    }
  });
  co_return co_await hashing;
}

QString recordPath(const QString& folder) { return QDir(folder).filePath(QLatin1String(ModelDownloader::kRecordFile)); }

QHash<QString, HubFileVersion> readRecord(const QString& folder) {
  QHash<QString, HubFileVersion> record;
  QFile file(recordPath(folder));
  if (!file.open(QIODevice::ReadOnly)) return record;
  const QJsonObject files = QJsonDocument::fromJson(file.read(64 * 1024)).object();
  for (auto it = files.begin(); it != files.end(); ++it) {
    const QJsonObject entry = it.value().toObject();
    record.insert(it.key(), HubFileVersion{entry.value(QLatin1String("validator")).toString().toUtf8(),
                                           static_cast<qint64>(entry.value(QLatin1String("size")).toDouble(-1))});
  }
  return record;
}

void writeRecord(const QString& folder, const QHash<QString, HubFileVersion>& record) {
  QJsonObject files;
  for (auto it = record.begin(); it != record.end(); ++it)
    files.insert(it.key(), QJsonObject{{QStringLiteral("validator"), QString::fromUtf8(it->validator)},
                                       {QStringLiteral("size"), static_cast<double>(it->size)}});
  QSaveFile file(recordPath(folder));
  if (file.open(QIODevice::WriteOnly)) {
    file.write(QJsonDocument(files).toJson());
    file.commit();
  }
}

// The length the hub gives for a file without sending it: the linked
// file's size where the hub redirects large files, else the answer's own;
// -1 when it says none.
QCoro::Task<qint64> hubFileSize(QNetworkAccessManager& network, QUrl url, CancellationToken token) {
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(30000);
  std::unique_ptr<QNetworkReply> reply(network.head(request));
  QNetworkReply* raw = reply.get();
  const quint64 cancelId = token.onCancel([raw] { QMetaObject::invokeMethod(raw, &QNetworkReply::abort); });
  if (!raw->isFinished()) co_await qCoro(raw, &QNetworkReply::finished);
  token.removeCallback(cancelId);
  throwIfDownloadCancelled(token);
  if (raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) co_return -1;
  bool linked = false;
  const qint64 linkedSize = raw->rawHeader("X-Linked-Size").toLongLong(&linked);
  if (linked && linkedSize > 0) co_return linkedSize;
  const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
  co_return length.isValid() ? length.toLongLong() : -1;
}

// The sizes the download's share is measured by: a file staged already
// counts by its bytes on disk, the others by what the repository lists,
// else by what the hub gives for the file.
QCoro::Task<QVector<qint64>> fileSizes(QNetworkAccessManager& network, QString staging, QStringList files,
                                       QList<QUrl> sources, QHash<QString, ListedVersion> listed,
                                       CancellationToken token) {
  QVector<qint64> sizes;
  for (qsizetype index = 0; index < files.size(); ++index) {
    const QString& file = files[index];
    const QFileInfo staged(QDir(staging).filePath(file));
    if (staged.isFile()) {
      sizes << staged.size();
    } else if (listed.contains(file)) {
      sizes << listed.value(file).size;
    } else {
      QCoro::Task<qint64> asking = hubFileSize(network, sources[index], token);
      sizes << co_await std::move(asking);
    }
  }
  co_return sizes;
}

QString hubFilesBase(const QString& repository) {
  return modelHubBaseURL() + u'/' + repository + QStringLiteral("/resolve/main/");
}

QString hubFilesBaseOf(const QString& variant) { return hubFilesBase(whisperModelRepository(variant)); }

// Where each file of the variant comes from: the checkpoint's own repository,
// as it lists its files. Only a tokenizer it does not publish comes from the
// tokenizer's repository; any other file it lacks means the hub has no such
// checkpoint.
QList<QUrl> fileSources(const QString& variant, const QStringList& files,
                        const std::optional<QHash<QString, ListedVersion>>& listed) {
  const QString repository = whisperModelRepository(variant);
  const QString tokenizerRepository = whisperTokenizerRepository(variant);
  QList<QUrl> sources;
  for (const QString& file : files) {
    QString from = repository;
    if (listed && !listed->contains(file)) {
      if (file != QLatin1String(whisper::kTokenizerFile) || tokenizerRepository == repository)
        throw RecognizerError(QStringLiteral("The model hub at %1 does not publish %2 in %3, so the speech model "
                                             "cannot be downloaded from it. Try again later.")
                                  .arg(modelHubName(), file, repository)
                                  .toStdString());
      from = tokenizerRepository;
    }
    sources << QUrl(hubFilesBase(from) + file);
  }
  return sources;
}

// Puts the whole files a cancelled download held back into the model
// folder where it lacks them: they are the model's, or the hub's newer ones.
void restoreWholeFiles(const QString& variant) {
  const QString folder = whisperModelFolder(variant);
  const QString staging = ModelDownloader::stagingFolder(variant);
  QStringList names = ModelDownloader::fileList(variant);
  names << QLatin1String(ModelDownloader::kRecordFile);
  for (const QString& name : names) {
    const QString staged = QDir(staging).filePath(name);
    const QString home = QDir(folder).filePath(name);
    if (!QFileInfo(staged).isFile() || QFileInfo::exists(home)) continue;
    QDir().mkpath(folder);
    QFile::rename(staged, home);
  }
  QDir(staging).removeRecursively();
}

}  // namespace

QCoro::Task<HubFileVersion> ModelDownloader::downloadFile(QNetworkAccessManager& network, QUrl url, QString part,
                                                          QString target, qint64 cap,
                                                          std::function<void(qint64, qint64)> onBytes,
                                                          CancellationToken token, ListedVersion listed,
                                                          WholeCheck check) {
  QDir().mkpath(QFileInfo(part).absolutePath());
  // A cancelled download leaves its part as it is, for the next one to judge.
  throwIfDownloadCancelled(token);
  // A part whose version cannot be named could be spliced with another
  // version's rest: it starts over instead. The listing names the version
  // where it lists one (a hub's answers may carry no validator at all);
  // elsewhere only a validator the hub gave does.
  const QByteArray listing = listedText(listed);
  const QByteArray validator = storedValidator(part);
  const bool named = !listing.isEmpty() ? storedListed(part) == listing : !validator.isEmpty();
  if (!named) removePart(part);
  const qint64 already = QFileInfo(part).isFile() ? QFileInfo(part).size() : 0;
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  if (already > 0) {
    request.setRawHeader("Range", "bytes=" + QByteArray::number(already) + "-");
    // A listed version is checked whole at the end instead: a hub that
    // cannot match the validator would send the whole file again.
    if (listing.isEmpty()) request.setRawHeader("If-Range", validator);
  }
  std::unique_ptr<QNetworkReply> reply(network.get(request));
  QNetworkReply* raw = reply.get();
  const quint64 cancelId = token.onCancel([raw] { QMetaObject::invokeMethod(raw, &QNetworkReply::abort); });
  QFile file(part);
  bool opened = false;
  bool writeFailed = false;
  bool tooLarge = false;
  QByteArray head;
  const auto openForAnswer = [&]() {
    if (opened) return;
    opened = true;
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool resumes = status == 206 && rangeStart(raw->rawHeader("Content-Range")) == already;
    if (status != 200 && !resumes) return;  // judged once finished
    if (!resumes) {
      storeValidator(part, raw->rawHeader("ETag"), raw->rawHeader("Last-Modified"));
      storeListed(part, listing);
    }
    if (!file.open(resumes ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate))) writeFailed = true;
  };
  const auto take = [&](const QByteArray& chunk) {
    if (head.size() < 64) head += chunk.left(64 - head.size());
    if (!file.isOpen() || chunk.isEmpty()) return;
    if (file.size() + chunk.size() > cap) {
      tooLarge = true;
      QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
      return;
    }
    if (file.write(chunk) != chunk.size()) writeFailed = true;
  };
  QObject::connect(raw, &QNetworkReply::readyRead, raw, [&] {
    openForAnswer();
    take(raw->readAll());
  });
  QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                   [&](qint64 received, qint64 total) { onBytes(received, total); });
  if (!raw->isFinished()) co_await qCoro(raw, &QNetworkReply::finished);
  token.removeCallback(cancelId);
  openForAnswer();
  take(raw->readAll());
  const bool wrote = file.isOpen();
  file.close();
  throwIfDownloadCancelled(token);
  if (tooLarge) {
    QFile::remove(part);
    throw RecognizerError(hubOverflowText(hubItem(url)).toStdString());
  }
  const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid())
    throw RecognizerError(QStringLiteral("The speech model download failed: %1. Check your connection and try again.")
                              .arg(raw->errorString())
                              .toStdString());
  if (status.toInt() == 416) {
    QFile::remove(part);  // the part no longer fits the file on the hub: start it again next time
    throw RecognizerError("The speech model download has to start over. Try again.");
  }
  if (!wrote) throw HubStatusError(status.toInt(), hubStatusText(status.toInt(), hubItem(url)));
  if (looksLikeWebPage(head, raw->header(QNetworkRequest::ContentTypeHeader).toString())) {
    QFile::remove(part);
    throw RecognizerError(
        "The speech model download returned a web page instead of the model — you may be behind a Wi-Fi login page.");
  }
  if (writeFailed) throw RecognizerError("Couldn't write the speech model. Check the free space, then try again.");
  const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
  const qint64 received = QFileInfo(part).size() - (status.toInt() == 206 ? already : 0);
  if ((length.isValid() && length.toLongLong() != received) || QFileInfo(part).size() == 0)
    throw RecognizerError("The speech model download was cut short. Check your connection and try again.");
  if (!listing.isEmpty() && check == WholeCheck::here) {
    QCoro::Task<bool> checking = isListedVersion(part, listed);
    if (!co_await std::move(checking)) {
      const bool resumed = status.toInt() == 206;
      removePart(part);
      if (resumed) {
        // The rest came from another version than the part: the whole file again.
        qCWarning(lcModelDownload).noquote()
            << QStringLiteral("resumed %1 is not the listed version; fetching it whole").arg(hubItem(url));
        QCoro::Task<HubFileVersion> again =
            downloadFile(network, url, part, target, cap, onBytes, token, listed, check);
        co_return co_await std::move(again);
      }
      throw RecognizerError(hubMismatchText(hubItem(url)).toStdString());
    }
  }
  HubFileVersion version{storedValidator(part), QFileInfo(part).size()};
  QFile::remove(target);
  QFile::remove(validatorFile(part));
  QFile::remove(listedFile(part));
  if (!QFile::rename(part, target))
    throw RecognizerError("Couldn't write the speech model. Check the free space, then try again.");
  co_return version;
}

QStringList ModelDownloader::fileList(const QString& variant) {
  Q_UNUSED(variant);
  return {QLatin1String(whisper::kConfigFile), QLatin1String(whisper::kGenerationConfigFile),
          QLatin1String(whisper::kTokenizerFile), QLatin1String(whisper::kWeightsFile)};
}

QString ModelDownloader::stagingFolder(const QString& variant) {
  return whisperModelFolder(variant) + QStringLiteral(".download");
}

QCoro::Task<void> ModelDownloader::download(QString variant, QString downloadBase, std::function<void(double)> progress,
                                            CancellationToken token) {
  const QString folder = whisperModelFolder(variant);
  Q_UNUSED(downloadBase);
  const QString staging = stagingFolder(variant);
  const QStringList files = fileList(variant);
  DownloadNetwork network;
  if (!modelHubAllows(QUrl(hubFilesBaseOf(variant)))) throw RecognizerError(kHubNeedsHttps);
  WhisperModelFiles::stageWholeFilesOfDamagedModel(variant);
  QHash<QString, HubFileVersion> record = readRecord(staging);
  try {
    // The repository says which files it has and how large each is; a hub
    // that cannot say is asked for the published layout file by file.
    QCoro::Task<std::optional<QHash<QString, ListedVersion>>> listing =
        publishedFiles(network, whisperModelRepository(variant), token);
    const std::optional<QHash<QString, ListedVersion>> listed = co_await std::move(listing);
    const QList<QUrl> sources = fileSources(variant, files, listed);
    QVector<qint64> sizes(files.size(), -1);
    if (progress) {
      QCoro::Task<QVector<qint64>> sizing =
          fileSizes(network, staging, files, sources, listed.value_or(QHash<QString, ListedVersion>()), token);
      sizes = co_await std::move(sizing);
    }
    for (qsizetype index = 0; index < files.size(); ++index) {
      const QString& file = files[index];
      const QString target = QDir(staging).filePath(file);
      if (!QFileInfo(target).isFile()) {
        // A resumed transfer tells only the bytes still to come.
        const std::function<void(qint64, qint64)> onBytes = [&](qint64 received, qint64 total) {
          const qint64 before = total > 0 && sizes[index] > total ? sizes[index] - total : 0;
          if (progress) progress(downloadShare(sizes, index, before + received));
        };
        const QString part = target + QStringLiteral(".part");
        // Never more than the repository lists for the file, nor than its kind can be.
        const ListedVersion version = listed ? listed->value(file) : ListedVersion{};
        const qint64 cap = version.size > 0 ? std::min(version.size, hubFileCap(file)) : hubFileCap(file);
        QCoro::Task<HubFileVersion> transfer =
            downloadFile(network, sources[index], part, target, cap, onBytes, token, version);
        // A hub that could not list the repository and has no tokenizer in
        // it: the tokenizer's own repository is the one other place.
        const QUrl other(hubFilesBase(whisperTokenizerRepository(variant)) + file);
        const bool mayFallBack = !listed && file == QLatin1String(whisper::kTokenizerFile) && other != sources[index];
        std::optional<HubFileVersion> fetched;
        try {
          fetched = co_await std::move(transfer);
        } catch (const HubStatusError& refused) {
          if (!mayFallBack || refused.status() != 404) throw;
        }
        if (!fetched) {
          QCoro::Task<HubFileVersion> again = downloadFile(network, other, part, target, cap, onBytes, token);
          fetched = co_await std::move(again);
        }
        record.insert(file, *fetched);
      }
      if (progress) progress(downloadShare(sizes, index + 1, 0));
    }
    // A whole model the engine cannot use is installed all the same: its load
    // then says why, and the next launch asks the hub for other files.
    const WhisperModelFaults faults = findWhisperModelFaults(staging);
    if (!faults.isWhole()) {
      const QString problem = faults.isDamaged() ? faults.damage : faults.unreadable;
      qCWarning(lcModelDownload).noquote() << QStringLiteral("downloaded model %1 rejected: %2").arg(variant, problem);
      // Only the file at fault comes again: the whole ones wait in staging.
      for (const QString& file : faults.damaged) QFile::remove(QDir(staging).filePath(file));
      if (!faults.isDamaged()) QDir(staging).removeRecursively();
      throw RecognizerError((problem + QStringLiteral(" Try again later.")).toStdString());
    }
    writeRecord(staging, record);
    QDir(folder).removeRecursively();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    if (!QDir().rename(staging, folder))
      throw RecognizerError("Couldn't install the speech model. Check the free space, then try again.");
  } catch (...) {
    // A cancelled download (a stall) starts its parts over; a broken
    // transfer resumes. Whole files are never lost to either.
    if (token.isCancelled()) restoreWholeFiles(variant);
    throw;
  }
  qCInfo(lcModelDownload).noquote() << QStringLiteral("model %1 installed from %2 files").arg(variant).arg(files.size());
}

}  // namespace brevio

namespace brevio {

QCoro::Task<QStringList> ModelDownloader::filesChangedOnHub(QString variant) {
  const QString folder = whisperModelFolder(variant);
  const QString base = hubFilesBaseOf(variant);
  if (!modelHubAllows(QUrl(base))) throw RecognizerError(kHubNeedsHttps);
  const QHash<QString, HubFileVersion> record = readRecord(folder);
  DownloadNetwork network;
  QStringList changed;
  for (const QString& file : fileList(variant)) {
    QNetworkRequest request(QUrl(base + file));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    std::unique_ptr<QNetworkReply> reply(network.head(request));
    if (!reply->isFinished()) co_await qCoro(reply.get(), &QNetworkReply::finished);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
      throw RecognizerError(QStringLiteral("The model hub could not be asked for %1 (%2).")
                                .arg(file, status ? QStringLiteral("HTTP %1").arg(status) : reply->errorString())
                                .toStdString());
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const HubFileVersion served{validatorOf(reply->rawHeader("ETag"), reply->rawHeader("Last-Modified")),
                                length.isValid() ? length.toLongLong() : -1};
    const HubFileVersion held = record.value(file, HubFileVersion{{}, QFileInfo(QDir(folder).filePath(file)).size()});
    const bool sameValidator = held.validator.isEmpty() || served.validator.isEmpty() || held.validator == served.validator;
    const bool sameSize = held.size < 0 || served.size < 0 || held.size == served.size;
    if (!sameValidator || !sameSize) changed << file;
  }
  co_return changed;
}

void ModelDownloader::stageUnchangedFiles(const QString& variant, const QStringList& changed) {
  const QString folder = whisperModelFolder(variant);
  const QString staging = stagingFolder(variant);
  QDir(staging).removeRecursively();
  if (!QDir().mkpath(staging)) return;
  QStringList names = fileList(variant);
  names << QLatin1String(kRecordFile);
  for (const QString& name : names) {
    const QString path = QDir(folder).filePath(name);
    if (changed.contains(name) || !QFileInfo(path).isFile()) continue;
    const QString target = QDir(staging).filePath(name);
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) QFile::copy(path, target);
  }
}

}  // namespace brevio
