#include "speech/whisper/ModelDownloader.h"

#include "platform/core/Log.h"
#include "platform/speech/Recognizer.h"
#include "platform/speech/whisper/WhisperConfig.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "speech/whisper/DownloadShare.h"
#include "speech/whisper/WhisperModelFaults.h"
#include "speech/whisper/WhisperModelFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <qcoro/qcorosignal.h>

#include <unistd.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcModelDownload, "WhisperEngine")

namespace {

// The largest published weights file is about 3.2 GB; anything past this is not a model.
constexpr qint64 kMaxWeightsBytes = 8LL * 1024 * 1024 * 1024;

qint64 sizeCap(const QString& file) {
  return file == QLatin1String(whisper::kWeightsFile) ? kMaxWeightsBytes : whisper::kMaxTokenizerBytes;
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
  if (raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) co_return -1;
  bool linked = false;
  const qint64 linkedSize = raw->rawHeader("X-Linked-Size").toLongLong(&linked);
  if (linked && linkedSize > 0) co_return linkedSize;
  const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
  co_return length.isValid() ? length.toLongLong() : -1;
}

// The sizes the download's share is measured by: a file staged already
// counts by its bytes on disk, the others by what the hub gives.
QCoro::Task<QVector<qint64>> fileSizes(QNetworkAccessManager& network, QString base, QString staging,
                                       QStringList files, CancellationToken token) {
  QVector<qint64> sizes;
  for (const QString& file : files) {
    const QFileInfo staged(QDir(staging).filePath(file));
    if (staged.isFile()) {
      sizes << staged.size();
      continue;
    }
    QCoro::Task<qint64> asking = hubFileSize(network, QUrl(base + file), token);
    sizes << co_await std::move(asking);
  }
  co_return sizes;
}

QString hubFilesBase(const QString& variant) {
  return modelHubBaseURL() + u'/' + whisperModelRepository(variant) + QStringLiteral("/resolve/main/");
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
                                                          CancellationToken token) {
  QDir().mkpath(QFileInfo(part).absolutePath());
  // A part whose version cannot be named could be spliced with another
  // version's rest: it starts over instead.
  const QByteArray validator = storedValidator(part);
  if (validator.isEmpty()) QFile::remove(part);
  const qint64 already = QFileInfo(part).isFile() ? QFileInfo(part).size() : 0;
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  if (already > 0) {
    request.setRawHeader("Range", "bytes=" + QByteArray::number(already) + "-");
    request.setRawHeader("If-Range", validator);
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
    if (!resumes) storeValidator(part, raw->rawHeader("ETag"), raw->rawHeader("Last-Modified"));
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
  if (token.isCancelled()) throw RecognizerError("The speech model download was cancelled.");
  if (tooLarge) {
    QFile::remove(part);
    throw RecognizerError("The speech model download sent a file far larger than a model. Try again later.");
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
  if (!wrote)
    throw RecognizerError(QStringLiteral("The speech model download failed (HTTP %1). Try again later.")
                              .arg(status.toInt())
                              .toStdString());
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
  HubFileVersion version{storedValidator(part), QFileInfo(part).size()};
  QFile::remove(target);
  QFile::remove(validatorFile(part));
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
  QNetworkAccessManager network;
  const QString base = hubFilesBase(variant);
  if (!modelHubAllows(QUrl(base))) throw RecognizerError(kHubNeedsHttps);
  WhisperModelFiles::stageWholeFilesOfDamagedModel(variant);
  QHash<QString, HubFileVersion> record = readRecord(staging);
  try {
    QVector<qint64> sizes(files.size(), -1);
    if (progress) {
      QCoro::Task<QVector<qint64>> sizing = fileSizes(network, base, staging, files, token);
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
        const QUrl url(base + file);
        const QString part = target + QStringLiteral(".part");
        QCoro::Task<HubFileVersion> transfer = downloadFile(network, url, part, target, sizeCap(file), onBytes, token);
        record.insert(file, co_await std::move(transfer));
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
  const QString base = hubFilesBase(variant);
  if (!modelHubAllows(QUrl(base))) throw RecognizerError(kHubNeedsHttps);
  const QHash<QString, HubFileVersion> record = readRecord(folder);
  QNetworkAccessManager network;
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
