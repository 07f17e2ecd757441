#include "team/TeamSyncAPI.h"

#include "brain/NetworkHosts.h"
#include "platform/core/UserDefaults.h"
#include "team/TeamSyncError.h"
#include "platform/core/RunAside.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace brevio {

namespace {

constexpr qsizetype kErrorExcerptBytes = 200;

QString teamPath(const QString& team) { return QStringLiteral("/v1/teams/") + TeamSyncAPI::pathSegment(team); }

// Answers past this size (a note's blob) are decoded on a worker thread, so
// the interface does not wait on them.
constexpr qsizetype kDecodeElsewhereBytes = 64 * 1024;

struct DecodedAnswer {
  QJsonDocument document;
  bool ok = false;
};

DecodedAnswer decodeAnswer(const QByteArray& body) {
  QJsonParseError parseError;
  DecodedAnswer decoded{QJsonDocument::fromJson(body, &parseError), false};
  decoded.ok = parseError.error == QJsonParseError::NoError && !decoded.document.isNull();
  return decoded;
}

QString excerpt(const QByteArray& body) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  return decoder.decode(body.left(kErrorExcerptBytes));
}

}  // namespace

TeamSyncAPI::TeamSyncAPI(QUrl baseURL, std::shared_ptr<TeamTransport> transport)
    : m_baseURL(std::move(baseURL)), m_transport(std::move(transport)) {}

bool TeamSyncAPI::isUsableBaseURL(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

QString TeamSyncAPI::serviceAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
  QUrl service;
  service.setScheme(scheme);
  service.setHost(url.host().toLower());
  if (url.port() != defaultPort) service.setPort(url.port());
  return service.toString();
}

bool TeamSyncAPI::tokenIsForAnotherService() const {
  return m_tokenService && *m_tokenService != serviceAddress(m_baseURL);
}

std::optional<QUrl> TeamSyncAPI::defaultBaseURL() {
  const std::optional<QString> text = UserDefaults::standard().string(QString::fromLatin1(kBaseURLKey));
  if (!text) return std::nullopt;
  const QUrl url(*text, QUrl::StrictMode);
  if (!isUsableBaseURL(url)) return std::nullopt;
  return url;
}

QString TeamSyncAPI::pathSegment(const QString& parameter) {
  if (parameter.isEmpty() || parameter == QLatin1String(".") || parameter == QLatin1String("..") ||
      !parameter.isValidUtf16())
    throw TeamSyncError::transport(QStringLiteral("bad path parameter \"%1\"").arg(parameter));
  return QString::fromLatin1(parameter.toUtf8().toPercentEncoding());
}

QCoro::Task<QJsonValue> TeamSyncAPI::send(QByteArray method, QString path, std::optional<QJsonObject> body,
                                          bool authenticated, QString answerName, qint64 maxAnswerBytes) {
  const QUrl url = QUrl::fromEncoded(
      (m_baseURL.scheme() + QStringLiteral("://") + m_baseURL.authority(QUrl::FullyEncoded) + path).toUtf8(),
      QUrl::StrictMode);
  if (!path.startsWith(QLatin1Char('/')) || !url.isValid())
    throw TeamSyncError::transport(QStringLiteral("bad path ") + path);
  TeamHttpRequest request{method, url, {}, std::nullopt, maxAnswerBytes};
  if (body) {
    request.headers.append(qMakePair(QByteArray("content-type"), QByteArray("application/json")));
    request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
  }
  if (authenticated) {
    // Read once, as the request is built: a token changed meanwhile does not
    // touch a request already under way.
    if (!m_authToken) throw TeamSyncError(TeamSyncError::Kind::Unauthorized, QStringLiteral("no auth token held"));
    if (tokenIsForAnotherService())
      throw TeamSyncError::otherService(QStringLiteral("the device token belongs to ") + *m_tokenService);
    request.headers.append(qMakePair(QByteArray("authorization"), "Bearer " + m_authToken->toUtf8()));
  }
  const std::shared_ptr<TeamTransport> transport = m_transport;
  const TeamHttpAnswer answer = co_await transport->exchange(std::move(request));
  DecodedAnswer decoded;
  if (answer.body.size() > kDecodeElsewhereBytes) {
    const QByteArray bytes = answer.body;
    QCoro::Task<DecodedAnswer> decoding = runAside([bytes] { return decodeAnswer(bytes); });
    decoded = co_await decoding;
  } else {
    decoded = decodeAnswer(answer.body);
  }
  const QJsonDocument& document = decoded.document;
  if (answer.status >= 200 && answer.status <= 299) {
    if (!decoded.ok) throw TeamSyncError::malformedResponse(QStringLiteral("could not decode ") + answerName);
    co_return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
  }
  const auto failure =
      document.isObject() ? ServiceFailure::fromJson(document.object()) : std::optional<ServiceFailure>();
  if (!failure) throw TeamSyncError::server(answer.status, QStringLiteral("unknown"), excerpt(answer.body));
  throw TeamSyncError::mapFailure(answer.status, failure->error, failure->message.value_or(QString()));
}

template <typename Record>
QCoro::Task<Record> TeamSyncAPI::call(QByteArray method, QString path, std::optional<QJsonObject> body,
                                      bool authenticated, QString answerName, qint64 maxAnswerBytes) {
  const QJsonValue value =
      co_await send(std::move(method), std::move(path), std::move(body), authenticated, answerName, maxAnswerBytes);
  auto record = Record::fromJson(value);
  if (!record) throw TeamSyncError::malformedResponse(QStringLiteral("could not decode ") + answerName);
  co_return *record;
}

QCoro::Task<EnrollmentResponse> TeamSyncAPI::createTeam(CreateTeamRequest request) {
  co_return co_await call<EnrollmentResponse>("POST", QStringLiteral("/v1/teams"), request.toJson(), false,
                                              QStringLiteral("EnrollmentResponse"));
}

QCoro::Task<TeamInfoResponse> TeamSyncAPI::teamInfo(QString team) {
  co_return co_await call<TeamInfoResponse>("GET", teamPath(team), std::nullopt, true,
                                            QStringLiteral("TeamInfoResponse"));
}

QCoro::Task<void> TeamSyncAPI::renameTeam(QString team, QString sealedName) {
  QJsonObject body;
  body.insert(QStringLiteral("teamName"), sealedName);
  co_await call<EpochResponse>("PATCH", teamPath(team), body, true, QStringLiteral("EpochResponse"));
}

QCoro::Task<InviteResponse> TeamSyncAPI::createInvite(QString team, InvitePurpose purpose,
                                                      std::optional<QString> nameBox) {
  CreateInviteBody body;
  body.purpose = purpose;
  body.nameBox = nameBox;
  co_return co_await call<InviteResponse>("POST", teamPath(team) + QStringLiteral("/invites"), body.toJson(), true,
                                          QStringLiteral("InviteResponse"));
}

QCoro::Task<InvitePreviewResponse> TeamSyncAPI::invitePreview(QString token) {
  co_return co_await call<InvitePreviewResponse>("GET", QStringLiteral("/v1/invites/") + pathSegment(token),
                                                 std::nullopt, false, QStringLiteral("InvitePreviewResponse"));
}

QCoro::Task<EnrollmentResponse> TeamSyncAPI::acceptInvite(QString token, AcceptInviteBody body) {
  co_return co_await call<EnrollmentResponse>("POST",
                                              QStringLiteral("/v1/invites/") + pathSegment(token) +
                                                  QStringLiteral("/accept"),
                                              body.toJson(), false, QStringLiteral("EnrollmentResponse"));
}

QCoro::Task<QList<DeviceRecord>> TeamSyncAPI::devices(QString team) {
  const QString name = QStringLiteral("Array<DeviceRecord>");
  const QJsonValue value =
      co_await send("GET", teamPath(team) + QStringLiteral("/devices"), std::nullopt, true, name);
  if (!value.isArray()) throw TeamSyncError::malformedResponse(QStringLiteral("could not decode ") + name);
  QList<DeviceRecord> records;
  for (const QJsonValue& element : value.toArray()) {
    auto record = DeviceRecord::fromJson(element);
    if (!record) throw TeamSyncError::malformedResponse(QStringLiteral("could not decode ") + name);
    records.append(*record);
  }
  co_return records;
}

QCoro::Task<EpochResponse> TeamSyncAPI::wrapTeamKey(QString team, QString device, WrapBody body) {
  co_return co_await call<EpochResponse>(
      "POST", teamPath(team) + QStringLiteral("/devices/") + pathSegment(device) + QStringLiteral("/wrap"),
      body.toJson(), true, QStringLiteral("Ack"));
}

QCoro::Task<qint64> TeamSyncAPI::removeDevice(QString team, QString device) {
  const EpochResponse answer = co_await call<EpochResponse>(
      "DELETE", teamPath(team) + QStringLiteral("/devices/") + pathSegment(device), std::nullopt, true,
      QStringLiteral("EpochResponse"));
  co_return answer.epoch;
}

QCoro::Task<RemoveMemberResponse> TeamSyncAPI::removeMember(QString team, QString member) {
  co_return co_await call<RemoveMemberResponse>(
      "DELETE", teamPath(team) + QStringLiteral("/members/") + pathSegment(member), std::nullopt, true,
      QStringLiteral("RemoveMemberResponse"));
}

QCoro::Task<void> TeamSyncAPI::unlockHistory(QString team, QString member) {
  co_await call<UnlockedResponse>(
      "POST", teamPath(team) + QStringLiteral("/members/") + pathSegment(member) + QStringLiteral("/history"),
      QJsonObject(), true, QStringLiteral("Unlocked"));
}

QCoro::Task<qint64> TeamSyncAPI::bumpEpoch(QString team, qint64 baseEpoch) {
  QJsonObject body;
  body.insert(QStringLiteral("baseEpoch"), baseEpoch);
  const EpochResponse answer = co_await call<EpochResponse>("POST", teamPath(team) + QStringLiteral("/epoch"), body,
                                                            true, QStringLiteral("EpochResponse"));
  co_return answer.epoch;
}

QCoro::Task<void> TeamSyncAPI::rekeyDone(QString team, qint64 epoch) {
  QJsonObject body;
  body.insert(QStringLiteral("epoch"), epoch);
  co_await call<EpochResponse>("POST", teamPath(team) + QStringLiteral("/rekey-done"), body, true,
                               QStringLiteral("EpochResponse"));
}

QCoro::Task<WrappedKeyResponse> TeamSyncAPI::wrappedKey(QString team) {
  co_return co_await call<WrappedKeyResponse>("GET", teamPath(team) + QStringLiteral("/wrapped-key"), std::nullopt,
                                              true, QStringLiteral("WrappedKeyResponse"));
}

QCoro::Task<EpochResponse> TeamSyncAPI::putRecoveryWrap(QString team, RecoveryWrapBody body) {
  co_return co_await call<EpochResponse>("PUT", teamPath(team) + QStringLiteral("/recovery-wrap"), body.toJson(), true,
                                         QStringLiteral("EpochResponse"));
}

QCoro::Task<QString> TeamSyncAPI::putBlob(QString team, QString blob, PutBlobRequest request) {
  const PutBlobResponse answer =
      co_await call<PutBlobResponse>("PUT", teamPath(team) + QStringLiteral("/blobs/") + pathSegment(blob),
                                     request.toJson(), true, QStringLiteral("PutBlobResponse"));
  co_return answer.version;
}

QCoro::Task<BlobListResponse> TeamSyncAPI::blobs(QString team, qint64 cursor) {
  co_return co_await call<BlobListResponse>("GET",
                                            teamPath(team) + QStringLiteral("/blobs?since=") + QString::number(cursor),
                                            std::nullopt, true, QStringLiteral("BlobListResponse"));
}

QCoro::Task<BlobResponse> TeamSyncAPI::blob(QString team, QString blob) {
  co_return co_await call<BlobResponse>("GET", teamPath(team) + QStringLiteral("/blobs/") + pathSegment(blob),
                                        std::nullopt, true, QStringLiteral("BlobResponse"), kMaxTeamBlobAnswerBytes);
}

}  // namespace brevio
