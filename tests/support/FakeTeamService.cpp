#include "support/FakeTeamService.h"

#include "platform/core/ThreadContext.h"
#include "team/TeamSyncError.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <memory>

namespace brevio::test {

namespace {

using Answer = FakeTeamService::Answer;

Answer json(const QJsonObject& object, int status = 200) {
  return {status, QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

Answer error(int status, const QString& code, const QString& message = {}) {
  return {status, FakeTeamService::errorBody(code, message)};
}

Answer epochAnswer(qint64 epoch) { return json(QJsonObject{{QStringLiteral("epoch"), epoch}}); }

bool isString(const QJsonObject& body, const char* key) { return body.value(QLatin1String(key)).isString(); }
bool isInteger(const QJsonObject& body, const char* key) { return body.value(QLatin1String(key)).isDouble(); }
QString text(const QJsonObject& body, const char* key) { return body.value(QLatin1String(key)).toString(); }
std::optional<QString> optionalText(const QJsonObject& body, const char* key) {
  const QJsonValue value = body.value(QLatin1String(key));
  return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QJsonObject deviceJson(const FakeTeamService::Device& device) {
  QJsonObject object{{QStringLiteral("deviceId"), device.id},       {QStringLiteral("deviceName"), device.name},
                     {QStringLiteral("pubKey"), device.pubKey},     {QStringLiteral("memberOf"), device.memberId},
                     {QStringLiteral("pending"), device.pending},   {QStringLiteral("enrolledAt"), device.enrolledAt},
                     {QStringLiteral("isAdmin"), device.isAdmin},   {QStringLiteral("historyUnlocked"), device.historyUnlocked}};
  if (device.enrollProof) object.insert(QStringLiteral("enrollProof"), *device.enrollProof);
  if (device.memberName) object.insert(QStringLiteral("memberName"), *device.memberName);
  return object;
}

FakeTeamService::Device* findDevice(FakeTeamService::Team& team, const QString& deviceId) {
  for (auto& device : team.devices)
    if (device.id == deviceId) return &device;
  return nullptr;
}

}  // namespace

QJsonObject FakeTeamService::Request::json() const {
  return body ? QJsonDocument::fromJson(*body).object() : QJsonObject();
}

FakeTeamService::FakeTeamService() = default;

QByteArray FakeTeamService::errorBody(const QString& code, const QString& message) {
  QJsonObject object{{QStringLiteral("error"), code}};
  if (!message.isEmpty()) object.insert(QStringLiteral("message"), message);
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QDateTime FakeTeamService::now() const { return m_now.value_or(QDateTime::currentDateTimeUtc()); }
QString FakeTeamService::nowText() const { return now().toUTC().toString(Qt::ISODateWithMs); }
QString FakeTeamService::nextId(const char* prefix) { return QString::fromLatin1(prefix) + QString::number(m_nextId++); }

QCoro::Task<TeamHttpAnswer> FakeTeamService::exchange(TeamHttpRequest request) {
  Request received;
  received.method = request.method;
  received.path = request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
  for (const auto& [name, value] : request.headers) received.headers.insert(name.toLower(), value);
  received.body = request.body;
  const Answer answer = handle(received);
  // As the network transport does: an answer past the caller's bound is refused.
  if (answer.body.size() > request.maxAnswerBytes)
    throw TeamSyncError::answerTooLong(QStringLiteral("the answer is longer than %1 bytes").arg(request.maxAnswerBytes));
  co_return TeamHttpAnswer{answer.status, answer.body};
}

FakeTeamService::Answer FakeTeamService::handle(const Request& request) {
  QMutexLocker lock(&m_mutex);
  m_requests.append(request);
  for (auto it = m_failures.begin(); it != m_failures.end(); ++it) {
    if (it->method != request.method || !QString::fromUtf8(request.path).contains(it->pathFragment)) continue;
    const Answer scripted = it->answer;
    if (--it->times <= 0) m_failures.erase(it);
    return scripted;
  }
  return route(request);
}

std::optional<Answer> FakeTeamService::authenticate(const Request& request, const QString& teamId, Caller& caller) {
  const QByteArray header = request.headers.value("authorization");
  if (!header.startsWith("Bearer ")) return error(401, QStringLiteral("unauthorized"), QStringLiteral("no token"));
  const QString token = QString::fromUtf8(header.mid(7));
  for (auto& team : m_teams) {
    for (auto& device : team.devices) {
      if (device.token != token) continue;
      if (team.id != teamId) return error(403, QStringLiteral("forbidden"), QStringLiteral("another team's device"));
      caller = Caller{&team, &device};
      return std::nullopt;
    }
  }
  if (!m_teams.contains(teamId)) return error(404, QStringLiteral("not_found"), QStringLiteral("no such team"));
  return error(401, QStringLiteral("unauthorized"), QStringLiteral("unknown token"));
}

FakeTeamService::Answer FakeTeamService::route(const Request& request) {
  const QByteArray rawPath = request.path.left(request.path.indexOf('?') < 0 ? request.path.size()
                                                                             : request.path.indexOf('?'));
  const QUrlQuery query(QString::fromUtf8(request.path.mid(rawPath.size() + 1)));
  QStringList segments;
  for (const QByteArray& piece : rawPath.split('/'))
    if (!piece.isEmpty()) segments.append(QString::fromUtf8(QByteArray::fromPercentEncoding(piece)));
  const QByteArray& method = request.method;
  QJsonObject body;
  if (request.body) {
    const QJsonDocument document = QJsonDocument::fromJson(*request.body);
    if (!document.isObject()) return error(400, QStringLiteral("bad_request"), QStringLiteral("body is not JSON"));
    body = document.object();
  }
  if (segments.value(0) != QLatin1String("v1") || segments.size() < 2)
    return error(404, QStringLiteral("not_found"));
  const auto wrongMethod = [] { return error(405, QStringLiteral("method_not_allowed")); };

  if (segments.value(1) == QLatin1String("invites") && segments.size() >= 3) {
    const QString token = segments[2];
    if (segments.size() == 4 && segments[3] == QLatin1String("accept"))
      return method == "POST" ? acceptInvite(token, body) : wrongMethod();
    if (segments.size() != 3) return error(404, QStringLiteral("not_found"));
    if (method != "GET") return wrongMethod();
    const auto invite = m_invites.constFind(token);
    if (invite == m_invites.constEnd()) return error(404, QStringLiteral("not_found"), QStringLiteral("no such invite"));
    if (invite->expiresAt <= now()) return error(410, QStringLiteral("invite_expired"));
    QJsonObject preview{{QStringLiteral("expiresAt"), invite->expiresAt.toString(Qt::ISODateWithMs)},
                        {QStringLiteral("purpose"), invite->purpose}};
    if (invite->nameBox) preview.insert(QStringLiteral("nameBox"), *invite->nameBox);
    return json(preview);
  }
  if (segments.value(1) != QLatin1String("teams")) return error(404, QStringLiteral("not_found"));
  if (segments.size() == 2) return method == "POST" ? createTeam(body) : wrongMethod();

  Caller caller;
  if (const auto refused = authenticate(request, segments[2], caller)) return *refused;
  Team& team = *caller.team;
  Device& self = *caller.device;
  const QString resource = segments.value(3);
  const bool admin = self.isAdmin;

  if (segments.size() == 3) {
    if (method == "GET") {
      QJsonObject info{{QStringLiteral("teamName"), team.sealedName},
                       {QStringLiteral("epoch"), team.epoch},
                       {QStringLiteral("recoveryUsed"), team.recoveryUsed},
                       {QStringLiteral("recoveryVerifierVersion"), team.recoveryVerifierVersion},
                       {QStringLiteral("rekeyNeeded"), team.rekeyNeeded},
                       {QStringLiteral("createdAt"), team.createdAt}};
      if (!team.recoveryVerifier.isEmpty())
        info.insert(QStringLiteral("recoveryVerifierFingerprint"),
                    QString::fromLatin1(
                        QCryptographicHash::hash(team.recoveryVerifier.toUtf8(), QCryptographicHash::Sha256).toHex()));
      if (team.recoveryUsedAt) info.insert(QStringLiteral("recoveryUsedAt"), *team.recoveryUsedAt);
      return json(info);
    }
    if (method == "PATCH") {
      if (!admin) return error(403, QStringLiteral("forbidden"), QStringLiteral("only the admin renames"));
      if (!isString(body, "teamName")) return error(400, QStringLiteral("bad_request"));
      team.sealedName = text(body, "teamName");
      return epochAnswer(team.epoch);
    }
    return wrongMethod();
  }
  if (resource == QLatin1String("invites") && segments.size() == 4) {
    if (method != "POST") return wrongMethod();
    if (!isString(body, "purpose")) return error(400, QStringLiteral("bad_request"));
    Invite invite{team.id, text(body, "purpose"), self.id, optionalText(body, "nameBox"),
                  now().addSecs(m_inviteLifetimeSeconds)};
    // At least 16 base64url characters, as invite codes require.
    const QString token = nextId("inv-") + QStringLiteral("-") +
                          QStringLiteral("%1").arg(static_cast<qulonglong>(m_nextId) * 2654435761ULL, 16, 16, QLatin1Char('0'));
    m_invites.insert(token, invite);
    return json(QJsonObject{{QStringLiteral("inviteToken"), token},
                            {QStringLiteral("expiresAt"), invite.expiresAt.toString(Qt::ISODateWithMs)}});
  }
  if (resource == QLatin1String("devices")) {
    if (segments.size() == 4) {
      if (method != "GET") return wrongMethod();
      QJsonArray list;
      for (const Device& device : team.devices) list.append(deviceJson(device));
      return {200, QJsonDocument(list).toJson(QJsonDocument::Compact)};
    }
    Device* target = findDevice(team, segments.value(4));
    if (!target) return error(404, QStringLiteral("not_found"), QStringLiteral("no such device"));
    if (segments.size() == 6 && segments[5] == QLatin1String("wrap")) {
      if (method != "POST") return wrongMethod();
      if (self.pending) return error(403, QStringLiteral("forbidden"), QStringLiteral("pending devices cannot wrap"));
      if (!isString(body, "wrappedTeamKey") || !isInteger(body, "epoch")) return error(400, QStringLiteral("bad_request"));
      const qint64 epoch = body.value(QStringLiteral("epoch")).toInteger();
      target->wraps.insert(epoch, text(body, "wrappedTeamKey"));
      target->pending = false;
      return epochAnswer(epoch);
    }
    if (segments.size() != 5) return error(404, QStringLiteral("not_found"));
    if (method != "DELETE") return wrongMethod();
    if (!admin && target->memberId != self.memberId) return error(403, QStringLiteral("forbidden"));
    const QString removedId = target->id;
    team.devices.removeIf([&removedId](const Device& device) { return device.id == removedId; });
    team.rekeyNeeded = true;
    team.revokedSinceBump = true;
    return epochAnswer(team.epoch);
  }
  if (resource == QLatin1String("members") && segments.size() >= 5) {
    const QString member = segments[4];
    if (segments.size() == 6 && segments[5] == QLatin1String("history")) {
      if (method != "POST") return wrongMethod();
      if (!admin) return error(403, QStringLiteral("forbidden"));
      for (Device& device : team.devices)
        if (device.memberId == member) device.historyUnlocked = true;
      return json(QJsonObject{{QStringLiteral("historyUnlocked"), true}});
    }
    if (method != "DELETE") return wrongMethod();
    if (!admin && member != self.memberId) return error(403, QStringLiteral("forbidden"));
    QJsonArray revoked;
    for (const Device& device : team.devices)
      if (device.memberId == member) revoked.append(device.id);
    if (revoked.isEmpty()) return error(404, QStringLiteral("not_found"), QStringLiteral("no such member"));
    team.devices.removeIf([&member](const Device& device) { return device.memberId == member; });
    team.rekeyNeeded = true;
    team.revokedSinceBump = true;
    return json(QJsonObject{{QStringLiteral("epoch"), team.epoch}, {QStringLiteral("revoked"), revoked}});
  }
  if (resource == QLatin1String("epoch") && segments.size() == 4) {
    if (method != "POST") return wrongMethod();
    if (!isInteger(body, "baseEpoch")) return error(400, QStringLiteral("bad_request"));
    if (body.value(QStringLiteral("baseEpoch")).toInteger() != team.epoch)
      return error(409, QStringLiteral("conflict"), QStringLiteral("the epoch moved on"));
    ++team.epoch;
    team.revokedSinceBump = false;
    return epochAnswer(team.epoch);
  }
  if (resource == QLatin1String("rekey-done") && segments.size() == 4) {
    if (method != "POST") return wrongMethod();
    if (!isInteger(body, "epoch")) return error(400, QStringLiteral("bad_request"));
    if (team.revokedSinceBump || body.value(QStringLiteral("epoch")).toInteger() != team.epoch)
      return error(409, QStringLiteral("conflict"), QStringLiteral("another revocation needs a rekey"));
    team.rekeyNeeded = false;
    return epochAnswer(team.epoch);
  }
  if (resource == QLatin1String("wrapped-key") && segments.size() == 4) {
    if (method != "GET") return wrongMethod();
    if (self.wraps.isEmpty()) return error(404, QStringLiteral("not_found"), QStringLiteral("no wrapped key"));
    return json(QJsonObject{{QStringLiteral("wrappedTeamKey"), self.wraps.last()},
                            {QStringLiteral("epoch"), self.wraps.lastKey()}});
  }
  if (resource == QLatin1String("recovery-wrap") && segments.size() == 4) {
    if (method != "PUT") return wrongMethod();
    if (!admin) return error(403, QStringLiteral("forbidden"), QStringLiteral("only the admin keeps the recovery copy"));
    if (!isString(body, "wrappedTeamKey") || !isInteger(body, "epoch")) return error(400, QStringLiteral("bad_request"));
    if (const auto expected = optionalText(body, "expectedRecoveryVerifier"); expected && *expected != team.recoveryVerifier)
      return error(409, QStringLiteral("conflict"), QStringLiteral("the recovery verifier changed"));
    team.recoveryWrap = text(body, "wrappedTeamKey");
    team.recoveryWrapEpoch = body.value(QStringLiteral("epoch")).toInteger();
    if (const auto verifier = optionalText(body, "recoveryVerifier")) {
      team.recoveryVerifier = *verifier;
      team.recoveryVerifierVersion = body.value(QStringLiteral("recoveryVerifierVersion")).toInteger(2);
    }
    return epochAnswer(team.epoch);
  }
  if (resource == QLatin1String("blobs")) {
    if (self.pending) return error(403, QStringLiteral("forbidden"), QStringLiteral("waiting for approval"));
    if (segments.size() == 4) {
      if (method != "GET") return wrongMethod();
      bool ok = false;
      const qint64 since = query.queryItemValue(QStringLiteral("since")).toLongLong(&ok);
      if (!ok) return error(400, QStringLiteral("bad_request"), QStringLiteral("since must be a number"));
      if (since >= team.floodFrom && since < team.floodTo) return json(floodPage(since, team.floodTo));
      QList<std::pair<QString, const Blob*>> changed;
      for (auto it = team.blobs.cbegin(); it != team.blobs.cend(); ++it)
        if (it->sequence > since) changed.append({it.key(), &it.value()});
      std::sort(changed.begin(), changed.end(),
                [](const auto& a, const auto& b) { return a.second->sequence < b.second->sequence; });
      QJsonArray page;
      qint64 next = since;
      for (qsizetype index = 0; index < changed.size() && index < m_pageSize; ++index) {
        const Blob& blob = *changed[index].second;
        page.append(QJsonObject{{QStringLiteral("blobId"), changed[index].first},
                                {QStringLiteral("version"), blob.version},
                                {QStringLiteral("size"), blob.ciphertext.size()},
                                {QStringLiteral("deleted"), blob.deleted},
                                {QStringLiteral("updatedAt"), blob.updatedAt}});
        next = blob.sequence;
      }
      return json(QJsonObject{{QStringLiteral("blobs"), page}, {QStringLiteral("nextCursor"), next}});
    }
    if (segments.size() != 5) return error(404, QStringLiteral("not_found"));
    const QString blobId = segments[4];
    if (method == "GET") {
      const auto found = team.blobs.constFind(blobId);
      if (found == team.blobs.constEnd()) return error(404, QStringLiteral("not_found"), QStringLiteral("no such blob"));
      return json(QJsonObject{{QStringLiteral("ciphertext"), found->ciphertext},
                              {QStringLiteral("version"), found->version},
                              {QStringLiteral("deleted"), found->deleted}});
    }
    if (method != "PUT") return wrongMethod();
    if (!isString(body, "ciphertext") || !isString(body, "version") || !body.value(QStringLiteral("deleted")).isBool() ||
        !body.value(QStringLiteral("sharedWith")).isArray())
      return error(400, QStringLiteral("bad_request"));
    if (text(body, "ciphertext").size() > m_maxBlobBytes) return error(413, QStringLiteral("payload_too_large"));
    const auto base = optionalText(body, "baseVersion");
    const auto current = team.blobs.constFind(blobId);
    const std::optional<QString> currentVersion =
        current == team.blobs.constEnd() ? std::nullopt : std::optional<QString>(current->version);
    if (base != currentVersion)
      return error(409, QStringLiteral("conflict"), QStringLiteral("the blob changed since baseVersion"));
    Blob blob;
    blob.ciphertext = text(body, "ciphertext");
    blob.version = text(body, "version");
    blob.deleted = body.value(QStringLiteral("deleted")).toBool();
    for (const QJsonValue& value : body.value(QStringLiteral("sharedWith")).toArray()) blob.sharedWith.append(value.toString());
    const Blob* stored = storeBlob(team, blobId, blob);
    return json(QJsonObject{{QStringLiteral("version"), stored->version}});
  }
  return error(404, QStringLiteral("not_found"));
}

FakeTeamService::Blob* FakeTeamService::storeBlob(Team& team, const QString& blobId, Blob blob) {
  blob.sequence = ++team.feedSequence;
  blob.updatedAt = nowText();
  return &(team.blobs[blobId] = std::move(blob));
}

FakeTeamService::Answer FakeTeamService::createTeam(const QJsonObject& body) {
  for (const char* key : {"teamName", "devicePubKey", "wrappedTeamKeyForDevice", "wrappedTeamKeyForRecovery",
                          "recoveryVerifier", "deviceName"})
    if (!isString(body, key)) return error(400, QStringLiteral("bad_request"), QStringLiteral("missing ") + QLatin1String(key));
  if (!isInteger(body, "recoveryVerifierVersion")) return error(400, QStringLiteral("bad_request"));
  Team team;
  team.id = nextId("t-");
  team.sealedName = text(body, "teamName");
  team.createdAt = nowText();
  team.kind = optionalText(body, "kind");
  team.recoveryWrap = text(body, "wrappedTeamKeyForRecovery");
  team.recoveryVerifier = text(body, "recoveryVerifier");
  team.recoveryVerifierVersion = body.value(QStringLiteral("recoveryVerifierVersion")).toInteger();
  Device device;
  device.id = nextId("d-");
  device.name = text(body, "deviceName");
  device.pubKey = text(body, "devicePubKey");
  device.memberId = nextId("m-");
  device.memberName = optionalText(body, "memberName");
  device.enrolledAt = nowText();
  device.token = nextId("token-") + QStringLiteral("-secret");
  device.isAdmin = true;
  device.wraps.insert(1, text(body, "wrappedTeamKeyForDevice"));
  team.devices.append(device);
  m_teams.insert(team.id, team);
  return json(QJsonObject{{QStringLiteral("teamId"), team.id},
                          {QStringLiteral("deviceId"), device.id},
                          {QStringLiteral("authToken"), device.token},
                          {QStringLiteral("epoch"), team.epoch}});
}

FakeTeamService::Answer FakeTeamService::acceptInvite(const QString& token, const QJsonObject& body) {
  const auto found = m_invites.constFind(token);
  if (found == m_invites.constEnd()) return error(404, QStringLiteral("not_found"), QStringLiteral("no such invite"));
  if (found->expiresAt <= now()) return error(410, QStringLiteral("invite_expired"));
  if (!isString(body, "devicePubKey") || !isString(body, "deviceName")) return error(400, QStringLiteral("bad_request"));
  const Invite invite = *found;
  auto teamIt = m_teams.find(invite.teamId);
  if (teamIt == m_teams.end()) return error(404, QStringLiteral("not_found"));
  Team& team = *teamIt;
  const Device* creator = findDevice(team, invite.creatorDeviceId);
  Device device;
  device.id = nextId("d-");
  device.name = text(body, "deviceName");
  device.pubKey = text(body, "devicePubKey");
  const bool sameMember = invite.purpose != QLatin1String("teammate") && creator;
  device.memberId = sameMember ? creator->memberId : nextId("m-");
  device.memberName = sameMember ? creator->memberName : optionalText(body, "memberName");
  device.isAdmin = sameMember && creator->isAdmin;
  device.enrollProof = optionalText(body, "enrollProof");
  device.enrolledAt = nowText();
  device.token = nextId("token-") + QStringLiteral("-secret");
  device.pending = true;
  team.devices.append(device);
  m_invites.remove(token);
  return json(QJsonObject{{QStringLiteral("teamId"), team.id},
                          {QStringLiteral("deviceId"), device.id},
                          {QStringLiteral("authToken"), device.token},
                          {QStringLiteral("epoch"), team.epoch}});
}

void FakeTeamService::failNext(const QByteArray& method, const QString& pathFragment, int status,
                               const QByteArray& body, int times) {
  QMutexLocker lock(&m_mutex);
  m_failures.append({method, pathFragment, {status, body}, times});
}

void FakeTeamService::setNow(const QDateTime& now) {
  QMutexLocker lock(&m_mutex);
  m_now = now;
}

void FakeTeamService::setInviteLifetimeSeconds(qint64 seconds) {
  QMutexLocker lock(&m_mutex);
  m_inviteLifetimeSeconds = seconds;
}

void FakeTeamService::setPageSize(int size) {
  QMutexLocker lock(&m_mutex);
  m_pageSize = size;
}

void FakeTeamService::setMaxBlobBytes(qsizetype bytes) {
  QMutexLocker lock(&m_mutex);
  m_maxBlobBytes = bytes;
}

void FakeTeamService::markRecoveryUsed(const QString& teamId, const QString& usedAt) {
  QMutexLocker lock(&m_mutex);
  if (!m_teams.contains(teamId)) return;
  m_teams[teamId].recoveryUsed = true;
  m_teams[teamId].recoveryUsedAt = usedAt;
}

std::optional<FakeTeamService::Team> FakeTeamService::team(const QString& teamId) const {
  QMutexLocker lock(&m_mutex);
  const auto found = m_teams.constFind(teamId);
  if (found == m_teams.constEnd()) return std::nullopt;
  return *found;
}

std::optional<FakeTeamService::Device> FakeTeamService::device(const QString& teamId, const QString& deviceId) const {
  const auto found = team(teamId);
  if (!found) return std::nullopt;
  for (const Device& candidate : found->devices)
    if (candidate.id == deviceId) return candidate;
  return std::nullopt;
}

void FakeTeamService::setEpoch(const QString& teamId, qint64 epoch) {
  QMutexLocker lock(&m_mutex);
  if (m_teams.contains(teamId)) m_teams[teamId].epoch = epoch;
}

void FakeTeamService::setWrappedKeyRow(const QString& teamId, const QString& deviceId, qint64 epoch,
                                       const QString& wrapped) {
  QMutexLocker lock(&m_mutex);
  if (!m_teams.contains(teamId)) return;
  if (Device* target = findDevice(m_teams[teamId], deviceId)) target->wraps.insert(epoch, wrapped);
}

void FakeTeamService::dropWrappedKeyRows(const QString& teamId, const QString& deviceId) {
  QMutexLocker lock(&m_mutex);
  if (!m_teams.contains(teamId)) return;
  if (Device* target = findDevice(m_teams[teamId], deviceId)) target->wraps.clear();
}

void FakeTeamService::setBlob(const QString& teamId, const QString& blobId, const Blob& blob) {
  QMutexLocker lock(&m_mutex);
  if (m_teams.contains(teamId)) storeBlob(m_teams[teamId], blobId, blob);
}

void FakeTeamService::dropBlob(const QString& teamId, const QString& blobId) {
  QMutexLocker lock(&m_mutex);
  if (m_teams.contains(teamId)) m_teams[teamId].blobs.remove(blobId);
}

void FakeTeamService::setDevicePublicKey(const QString& teamId, const QString& deviceId, const QString& pubKey) {
  QMutexLocker lock(&m_mutex);
  if (!m_teams.contains(teamId)) return;
  if (Device* target = findDevice(m_teams[teamId], deviceId)) target->pubKey = pubKey;
}

QString FakeTeamService::listDeviceThatNeverEnrolled(const QString& teamId, const QString& pubKey) {
  QMutexLocker lock(&m_mutex);
  if (!m_teams.contains(teamId)) return {};
  Team& team = m_teams[teamId];
  Device device;
  device.id = nextId("d-");
  device.name = QStringLiteral("iPhone");
  device.pubKey = pubKey;
  device.memberId = team.devices.isEmpty() ? QString() : team.devices.first().memberId;
  device.enrolledAt = nowText();
  device.token = nextId("token-");
  team.devices.append(device);
  return device.id;
}

qint64 FakeTeamService::floodFeed(const QString& teamId, qint64 entries) {
  QMutexLocker lock(&m_mutex);
  if (!m_teams.contains(teamId)) return 0;
  Team& team = m_teams[teamId];
  team.floodFrom = team.feedSequence;
  team.floodTo = team.feedSequence + entries;
  return team.floodTo;
}

QJsonObject FakeTeamService::floodPage(qint64 since, qint64 end) {
  // As many entries as a client takes in one page, made up as they go out.
  constexpr qint64 kFloodPage = 1000;
  const qint64 last = std::min(end, since + kFloodPage);
  QJsonArray page;
  for (qint64 sequence = since + 1; sequence <= last; ++sequence)
    page.append(QJsonObject{{QStringLiteral("blobId"), QStringLiteral("flood-%1").arg(sequence)},
                            {QStringLiteral("version"), QStringLiteral("%1-d-flood").arg(sequence)},
                            {QStringLiteral("size"), 40},
                            {QStringLiteral("deleted"), false},
                            {QStringLiteral("updatedAt"), QStringLiteral("2026-03-04T09:00:00Z")}});
  return QJsonObject{{QStringLiteral("blobs"), page}, {QStringLiteral("nextCursor"), last}};
}

QList<FakeTeamService::Request> FakeTeamService::requests() const {
  QMutexLocker lock(&m_mutex);
  return m_requests;
}

void FakeTeamService::clearRequests() {
  QMutexLocker lock(&m_mutex);
  m_requests.clear();
}

struct FakeTeamServiceServer::Script {
  struct Match {
    QByteArray method;
    QString pathFragment;
    bool matches(const FakeTeamService::Request& request) const {
      return request.method == method && QString::fromUtf8(request.path).contains(pathFragment);
    }
  };
  mutable QMutex mutex;
  std::optional<Match> hold;
  std::optional<Match> stream;
  qint64 streamBytes = 0;
  std::atomic<int> held{0};
  std::atomic<qint64> streamed{0};
  std::atomic<bool> streamEnded{false};

  bool takeHold(const FakeTeamService::Request& request) {
    QMutexLocker lock(&mutex);
    if (!hold || !hold->matches(request)) return false;
    hold.reset();
    return true;
  }
  std::optional<qint64> takeStream(const FakeTeamService::Request& request) {
    QMutexLocker lock(&mutex);
    if (!stream || !stream->matches(request)) return std::nullopt;
    stream.reset();
    return streamBytes;
  }
};

// Lives on the server thread.
class FakeTeamServiceServer::Worker : public LoopbackWorker {
 public:
  Worker(FakeTeamService& service, std::shared_ptr<Script> script) : m_service(service), m_script(std::move(script)) {}

  void releaseHeld() {
    const QList<std::pair<QPointer<QTcpSocket>, FakeTeamService::Request>> held = std::exchange(m_held, {});
    m_script->held = 0;
    for (const auto& [socket, request] : held)
      if (socket) answer(socket, request);
  }

 private:
  void serve(QTcpSocket* socket) override {
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      *buffer += socket->readAll();
      const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
      if (headEnd < 0) return;
      FakeTeamService::Request request;
      const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      request.method = first.value(0);
      request.path = first.value(1);
      qsizetype length = -1;
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.insert(name, value);
        if (name == "content-length") length = value.toLongLong();
      }
      if (length >= 0 && buffer->size() - (headEnd + 4) < length) return;  // the body is still coming
      if (length >= 0) request.body = buffer->mid(headEnd + 4, length);
      buffer->clear();
      if (m_script->takeHold(request)) {
        m_held.append({QPointer<QTcpSocket>(socket), request});
        m_script->held = int(m_held.size());
      } else if (const std::optional<qint64> bytes = m_script->takeStream(request)) {
        stream(socket, *bytes);
      } else {
        answer(socket, request);
      }
    });
  }

  void answer(QTcpSocket* socket, const FakeTeamService::Request& request) {
    const FakeTeamService::Answer answer = m_service.handle(request);
    socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\nContent-Type: application/json\r\n" +
                  "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" +
                  answer.body);
    socket->flush();
    socket->disconnectFromHost();
  }

  // Keeps about a megabyte queued on the socket until `total` went out or
  // the client hung up.
  void stream(QTcpSocket* socket, qint64 total) {
    static const QByteArray kEntry =
        R"({"blobId":"n-endless","version":"1-d-x","size":40,"deleted":false,"updatedAt":"2026-03-04T09:00:00Z"},)";
    QByteArray chunk;
    while (chunk.size() < 64 * 1024) chunk += kEntry;
    const auto queued = std::make_shared<qint64>(0);
    const std::shared_ptr<Script> script = m_script;
    script->streamed = 0;
    script->streamEnded = false;
    const auto topUp = [socket, queued, total, chunk] {
      while (socket->bytesToWrite() < 1024 * 1024 && *queued < total) {
        socket->write(chunk);
        *queued += chunk.size();
      }
      if (*queued >= total && socket->bytesToWrite() == 0) socket->disconnectFromHost();
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [script, topUp](qint64 written) {
      script->streamed += written;
      topUp();
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [script] { script->streamEnded = true; });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [script](QAbstractSocket::SocketError) {
      script->streamEnded = true;
    });
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{\"blobs\":[");
    topUp();
  }

  FakeTeamService& m_service;
  std::shared_ptr<Script> m_script;
  QList<std::pair<QPointer<QTcpSocket>, FakeTeamService::Request>> m_held;
};

FakeTeamServiceServer::FakeTeamServiceServer(FakeTeamService& service)
    : m_script(std::make_shared<Script>()), m_service(service), m_server(m_service, m_script) {}

FakeTeamServiceServer::~FakeTeamServiceServer() = default;

bool FakeTeamServiceServer::listen() { return m_server.listen(); }

void FakeTeamServiceServer::holdNext(const QByteArray& method, const QString& pathFragment) {
  QMutexLocker lock(&m_script->mutex);
  m_script->hold = Script::Match{method, pathFragment};
}

int FakeTeamServiceServer::heldCount() const { return m_script->held; }

void FakeTeamServiceServer::releaseHeld() {
  runOn(m_server.worker(), [this] { m_server.worker()->releaseHeld(); });
}

void FakeTeamServiceServer::streamNext(const QByteArray& method, const QString& pathFragment, qint64 bytes) {
  QMutexLocker lock(&m_script->mutex);
  m_script->stream = Script::Match{method, pathFragment};
  m_script->streamBytes = bytes;
}

qint64 FakeTeamServiceServer::streamedBytes() const { return m_script->streamed; }

bool FakeTeamServiceServer::streamEnded() const { return m_script->streamEnded; }

QUrl FakeTeamServiceServer::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.port())); }

}  // namespace brevio::test
