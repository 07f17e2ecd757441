#include "speech/whisper/ModelHubAnswers.h"

#include "platform/core/DownloadNetwork.h"
#include "platform/speech/Recognizer.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "speech/whisper/WhisperModelFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace brevio {
namespace {

// A repository's listing: some KB for a model's dozen files.
constexpr qint64 kListingCap = 4LL * 1024 * 1024;
// The largest published weights file is about 3.2 GB; anything past this is not a model.
constexpr qint64 kWeightsCap = 8LL * 1024 * 1024 * 1024;
// The published tokenizers are 2 to 3 MB, their configurations some hundred KB.
constexpr qint64 kTokenizerCap = 32LL * 1024 * 1024;
constexpr qint64 kTokenizerConfigCap = 8LL * 1024 * 1024;
constexpr qint64 kConfigCap = 1024 * 1024;

}  // namespace

QString modelHubName() {
  const QUrl url(modelHubBaseURL());
  if (url.host().isEmpty()) return modelHubBaseURL();
  return url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

QString hubStatusText(int status, const QString& item) {
  const QString hub = modelHubName();
  if (status == 404)
    return QStringLiteral("The model hub at %1 does not offer %2 (HTTP 404). Try again later.")
        .arg(hub, item);
  if (status == 401 || status == 403)
    return QStringLiteral("The model hub at %1 refuses to send %2 (HTTP %3). Try again later.")
        .arg(hub, item)
        .arg(status);
  return QStringLiteral("The model hub at %1 answered HTTP %2 for %3. Try again later.").arg(hub).arg(status).arg(item);
}

QString hubOverflowText(const QString& item) {
  return QStringLiteral(
             "The model hub at %1 sent more for %2 than that file can be, so it was not kept. Try again later.")
      .arg(modelHubName(), item);
}

QString hubSilentText() {
  return QStringLiteral(
             "The model hub at %1 does not answer. Check your connection; the download goes on once it answers.")
      .arg(modelHubName());
}

QString hubMismatchText(const QString& item) {
  return QStringLiteral(
             "The model hub at %1 sent other bytes for %2 than its listing names, so they were not kept. Try "
             "again later.")
      .arg(modelHubName(), item);
}

qint64 hubFileCap(const QString& file) {
  if (file == QLatin1String(whisper::kWeightsFile) || file.endsWith(QLatin1String(".safetensors")) ||
      file.endsWith(QLatin1String(".onnx")) || file.endsWith(QLatin1String(".bin")))
    return kWeightsCap;
  if (file.endsWith(QLatin1String("tokenizer.json"))) return kTokenizerCap;
  if (file.endsWith(QLatin1String("tokenizer_config.json"))) return kTokenizerConfigCap;
  return kConfigCap;
}

QCoro::Task<HubBody> fetchHubBody(QNetworkAccessManager& network, QUrl url, QString item, qint64 cap,
                                  CancellationToken token) {
  QNetworkRequest request(url);
  request.setTransferTimeout(30000);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  std::unique_ptr<QNetworkReply> reply(network.get(request));
  QNetworkReply* raw = reply.get();
  const quint64 cancelId = token.onCancel([raw] { QMetaObject::invokeMethod(raw, &QNetworkReply::abort); });
  HubBody answer;
  bool tooLarge = false;
  const auto stopAt = [&](qint64 size) {
    if (size <= cap || tooLarge) return;
    tooLarge = true;
    QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
  };
  // A length announced past the cap ends the transfer before its body.
  QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&] {
    const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) stopAt(length.toLongLong());
  });
  QObject::connect(raw, &QNetworkReply::readyRead, raw, [&] {
    if (tooLarge) return;
    answer.body += raw->read(cap + 1 - answer.body.size());
    stopAt(answer.body.size());
  });
  if (!raw->isFinished()) co_await qCoro(raw, &QNetworkReply::finished);
  token.removeCallback(cancelId);
  if (!tooLarge && raw->isOpen()) {
    answer.body += raw->read(cap + 1 - answer.body.size());
    stopAt(answer.body.size());
  }
  if (tooLarge) throw RecognizerError(hubOverflowText(item).toStdString());
  const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  answer.status = status.isValid() ? status.toInt() : 0;
  if (raw->error() != QNetworkReply::NoError && !status.isValid()) answer.transportError = raw->errorString();
  co_return answer;
}

void throwIfDownloadCancelled(const CancellationToken& token) {
  if (token.isCancelled() || DownloadNetwork::isQuitting()) throw RecognizerError(kModelDownloadCancelled);
}

QCoro::Task<std::optional<QHash<QString, ListedVersion>>> publishedFiles(QNetworkAccessManager& network,
                                                                         QString repository, CancellationToken token) {
  QCoro::Task<std::optional<QHash<QString, ListedVersion>>> asking =
      listedFiles(network, repository, QStringLiteral("main"), token);
  co_return co_await std::move(asking);
}

QCoro::Task<std::optional<QHash<QString, ListedVersion>>> listedFiles(QNetworkAccessManager& network,
                                                                      QString repository, QString revision,
                                                                      CancellationToken token) {
  const QUrl url(modelHubBaseURL() + QStringLiteral("/api/models/") + repository + QStringLiteral("/tree/") + revision);
  if (!url.isValid() || !modelHubAllows(url)) co_return std::nullopt;
  QCoro::Task<HubBody> asking = fetchHubBody(network, url, repository, kListingCap, token);
  const HubBody answer = co_await std::move(asking);
  throwIfDownloadCancelled(token);
  if (answer.status != 200) co_return std::nullopt;
  const QJsonDocument listing = QJsonDocument::fromJson(answer.body);
  if (!listing.isArray()) co_return std::nullopt;
  static const QRegularExpression sha256Shape(QStringLiteral("^[0-9a-f]{64}$"));
  static const QRegularExpression blobShape(QStringLiteral("^[0-9a-f]{40}$"));
  QHash<QString, ListedVersion> files;
  for (const QJsonValue& value : listing.array()) {
    const QJsonObject entry = value.toObject();
    if (entry.value(QLatin1String("type")).toString() != QLatin1String("file")) continue;
    // A stored file is listed by its pointer; its "lfs" entry names the bytes.
    const QJsonObject lfs = entry.value(QLatin1String("lfs")).toObject();
    const bool stored = !lfs.isEmpty();
    const QJsonObject& named = stored ? lfs : entry;
    ListedVersion version;
    version.size = static_cast<qint64>(named.value(QLatin1String("size")).toDouble(-1));
    const QString oid = named.value(QLatin1String("oid")).toString().toLower();
    if ((stored ? sha256Shape : blobShape).match(oid).hasMatch())
      version.digest = FileDigest{stored ? FileDigest::Kind::sha256 : FileDigest::Kind::gitBlobSHA1, oid};
    files.insert(entry.value(QLatin1String("path")).toString(), version);
  }
  co_return files;
}

}  // namespace brevio
