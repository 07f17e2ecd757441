#include "team/HeldInvites.h"

#include "platform/core/JsonMembers.h"
#include "platform/core/ReferenceDate.h"
#include "team/EnrollProof.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace brevio {

namespace {

std::optional<QDateTime> referenceDate(const QJsonValue& value) {
  const auto seconds = jsonNumber(value);
  if (!seconds) return std::nullopt;
  return dateFromReferenceSeconds(*seconds);
}

bool isRefused(const InviteClaim& device, const SpentInvites& spent) {
  for (const DeviceIdentity& identity : spent.refused) {
    if (identity.deviceId == device.deviceId) return true;
    if (identity.pubKey && *identity.pubKey == device.pubKey) return true;
  }
  return false;
}

}  // namespace

QJsonObject HeldInvite::toJson() const {
  return QJsonObject{{QStringLiteral("token"), token},
                     {QStringLiteral("secret"), secret},
                     {QStringLiteral("purpose"), invitePurposeText(purpose)},
                     {QStringLiteral("expiresAt"), referenceSeconds(expiresAt)}};
}

std::optional<HeldInvite> HeldInvite::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  HeldInvite invite;
  invite.token = reader.text("token");
  invite.secret = reader.text("secret");
  const QString purpose = reader.text("purpose");
  const double expires = reader.number("expiresAt");
  const auto parsedPurpose = invitePurposeFromText(purpose);
  if (!reader.ok() || !parsedPurpose) return std::nullopt;
  invite.purpose = *parsedPurpose;
  invite.expiresAt = dateFromReferenceSeconds(expires);
  return invite;
}

QJsonObject DeviceIdentity::toJson() const {
  QJsonObject object{{QStringLiteral("deviceId"), deviceId}};
  if (pubKey) object.insert(QStringLiteral("pubKey"), *pubKey);
  return object;
}

std::optional<DeviceIdentity> DeviceIdentity::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  DeviceIdentity identity;
  identity.deviceId = reader.text("deviceId");
  identity.pubKey = reader.optionalText("pubKey");
  if (!reader.ok()) return std::nullopt;
  return identity;
}

QJsonObject SpentInvites::toJson() const {
  QJsonObject tokenObject;
  for (auto it = tokens.cbegin(); it != tokens.cend(); ++it) tokenObject.insert(it.key(), referenceSeconds(it.value()));
  QJsonArray refusedArray;
  for (const DeviceIdentity& identity : refused) refusedArray.append(identity.toJson());
  QJsonObject reservedObject;
  for (auto it = reserved.cbegin(); it != reserved.cend(); ++it) reservedObject.insert(it.key(), it.value().toJson());
  return QJsonObject{{QStringLiteral("tokens"), tokenObject},
                     {QStringLiteral("refused"), refusedArray},
                     {QStringLiteral("reserved"), reservedObject}};
}

std::optional<SpentInvites> SpentInvites::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  SpentInvites spent;
  if (object.contains(QStringLiteral("tokens"))) {
    const QJsonValue tokens = object.value(QStringLiteral("tokens"));
    if (!tokens.isObject()) return std::nullopt;
    const QJsonObject map = tokens.toObject();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
      const auto date = referenceDate(it.value());
      if (!date) return std::nullopt;
      spent.tokens.insert(it.key(), *date);
    }
  }
  if (object.contains(QStringLiteral("refused"))) {
    const QJsonValue refused = object.value(QStringLiteral("refused"));
    if (!refused.isArray()) return std::nullopt;
    for (const QJsonValue& element : refused.toArray()) {
      const auto identity = DeviceIdentity::fromJson(element);
      if (!identity) return std::nullopt;
      spent.refused.append(*identity);
    }
  }
  if (object.contains(QStringLiteral("reserved"))) {
    const QJsonValue reserved = object.value(QStringLiteral("reserved"));
    if (!reserved.isObject()) return std::nullopt;
    const QJsonObject map = reserved.toObject();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
      const auto identity = DeviceIdentity::fromJson(it.value());
      if (!identity) return std::nullopt;
      spent.reserved.insert(it.key(), *identity);
    }
  }
  return spent;
}

std::optional<HeldInvite> matchingHeldInvite(const InviteClaim& device, const QList<HeldInvite>& held,
                                             const SpentInvites& spent, const QDateTime& now) {
  if (!device.pending) return std::nullopt;
  if (isRefused(device, spent)) return std::nullopt;
  if (!device.enrollProof || held.isEmpty()) return std::nullopt;
  const HeldInvite* candidate = nullptr;
  for (const HeldInvite& invite : held) {
    if (enrollProofMatches(invite.secret, device.pubKey, *device.enrollProof)) {
      candidate = &invite;
      break;
    }
  }
  if (!candidate || candidate->expiresAt <= now) return std::nullopt;
  if (!spent.tokens.contains(candidate->token)) return *candidate;
  const auto reservation = spent.reserved.constFind(candidate->token);
  if (reservation != spent.reserved.constEnd() && reservation->deviceId == device.deviceId && reservation->pubKey &&
      *reservation->pubKey == device.pubKey)
    return *candidate;
  return std::nullopt;
}

qint64 heldInviteLifetimeSeconds(InvitePurpose purpose) {
  return purpose == InvitePurpose::Teammate ? 86400 : 604800;
}

QByteArray encodeHeldInvites(const QList<HeldInvite>& invites) {
  QJsonArray array;
  for (const HeldInvite& invite : invites) array.append(invite.toJson());
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<HeldInvite>> decodeHeldInvites(const QByteArray& json) {
  const QJsonDocument document = QJsonDocument::fromJson(json);
  if (!document.isArray()) return std::nullopt;
  QList<HeldInvite> invites;
  for (const QJsonValue& element : document.array()) {
    const auto invite = HeldInvite::fromJson(element);
    if (!invite) return std::nullopt;
    invites.append(*invite);
  }
  return invites;
}

}  // namespace brevio
