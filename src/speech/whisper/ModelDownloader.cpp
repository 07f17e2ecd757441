#include "speech/whisper/ModelDownloader.h"

#include "platform/Log.h"
#include "platform/PocketsphinxRecognizer.h"
#include "platform/Recognizer.h"
#include "speech/whisper/WhisperModelFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <qcoro/qcorosignal.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcModelDownload, "WhisperEngine")

namespace {

bool looksLikeWebPage(const QByteArray& head, const QString& contentType) {
  if (contentType.contains(QStringLiteral("text/html"), Qt::CaseInsensitive)) return true;
  const QByteArray start = head.trimmed().left(15).toLower();
  return start.startsWith("<!doctype") || start.startsWith("<html");
}

QCoro::Task<void> downloadFile(QNetworkAccessManager& network, QUrl url, QString target,
                               std::function<void(qint64, qint64)> onBytes, CancellationToken token) {
  QDir().mkpath(QFileInfo(target).absolutePath());
  QFile file(target);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw RecognizerError("Couldn't write the speech model. Check the free space, then try again.");
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  std::unique_ptr<QNetworkReply> reply(network.get(request));
  QNetworkReply* raw = reply.get();
  const quint64 cancelId = token.onCancel([raw] { QMetaObject::invokeMethod(raw, &QNetworkReply::abort); });
  QByteArray head;
  bool writeFailed = false;
  QObject::connect(raw, &QNetworkReply::readyRead, raw, [&] {
    const QByteArray chunk = raw->readAll();
    if (head.size() < 64) head += chunk.left(64 - head.size());
    if (file.write(chunk) != chunk.size()) writeFailed = true;
  });
  QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [&](qint64 received, qint64 total) {
    onBytes(received, total);
  });
  if (!raw->isFinished()) co_await qCoro(raw, &QNetworkReply::finished);
  token.removeCallback(cancelId);
  const QByteArray rest = raw->readAll();
  if (head.size() < 64) head += rest.left(64 - head.size());
  if (file.write(rest) != rest.size()) writeFailed = true;
  file.close();
  if (token.isCancelled()) throw RecognizerError("The speech model download was cancelled.");
  const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid())
    throw RecognizerError(QStringLiteral("The speech model download failed: %1. Check your connection and try again.")
                              .arg(raw->errorString())
                              .toStdString());
  if (status.toInt() != 200)
    throw RecognizerError(QStringLiteral("The speech model download failed (HTTP %1). Try again later.")
                              .arg(status.toInt())
                              .toStdString());
  if (looksLikeWebPage(head, raw->header(QNetworkRequest::ContentTypeHeader).toString()))
    throw RecognizerError(
        "The speech model download returned a web page instead of the model — you may be behind a Wi-Fi login page.");
  if (writeFailed) throw RecognizerError("Couldn't write the speech model. Check the free space, then try again.");
  const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
  const qint64 written = QFileInfo(target).size();
  if ((length.isValid() && length.toLongLong() != written) || written == 0)
    throw RecognizerError("The speech model download was cut short. Check your connection and try again.");
}

bool componentHeaderIsValid(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  return file.read(8) == QByteArray(kModelComponentMagic);
}

}  // namespace

QStringList ModelDownloader::fileList(const QString& variant) {
  Q_UNUSED(variant);
  QStringList files;
  for (const QString& component : requiredModelComponents()) {
    files << component + QStringLiteral(".mlmodelc/coremldata.bin");
    files << component + QStringLiteral(".mlmodelc/weights/weight.bin");
  }
  return files;
}

QCoro::Task<void> ModelDownloader::download(QString variant, QString downloadBase, std::function<void(double)> progress,
                                            CancellationToken token) {
  const QString folder = whisperModelFolder(variant);
  Q_UNUSED(downloadBase);
  const QString staging = folder + QStringLiteral(".download");
  QDir(staging).removeRecursively();
  const QStringList files = fileList(variant);
  QNetworkAccessManager network;
  const QString base = modelHubBaseURL() + u'/' + QLatin1String(kWhisperModelRepository) +
                       QStringLiteral("/resolve/main/") + variant + u'/';
  try {
    for (qsizetype index = 0; index < files.size(); ++index) {
      const QString& file = files[index];
      const auto onBytes = [&](qint64 received, qint64 total) {
        const double inFile = total > 0 ? static_cast<double>(received) / static_cast<double>(total) : 0.0;
        if (progress) progress((static_cast<double>(index) + inFile) / static_cast<double>(files.size()));
      };
      co_await downloadFile(network, QUrl(base + file), QDir(staging).filePath(file), onBytes, token);
      if (progress) progress(static_cast<double>(index + 1) / static_cast<double>(files.size()));
    }
    for (const QString& component : requiredModelComponents()) {
      if (!componentHeaderIsValid(QDir(staging).filePath(component + QStringLiteral(".mlmodelc/coremldata.bin"))))
        throw RecognizerError("The downloaded speech model is damaged. Try again later.");
    }
    QDir(folder).removeRecursively();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    if (!QDir().rename(staging, folder))
      throw RecognizerError("Couldn't install the speech model. Check the free space, then try again.");
  } catch (...) {
    QDir(staging).removeRecursively();
    throw;
  }
  qCInfo(lcModelDownload).noquote() << QStringLiteral("model %1 installed from %2 files").arg(variant).arg(files.size());
}

}  // namespace brevio
