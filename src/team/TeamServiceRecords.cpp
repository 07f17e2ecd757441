#include "team/TeamServiceRecords.h"

#include "platform/core/JsonMembers.h"
#include "team/BlobVersion.h"

#include <QJsonArray>

namespace brevio {

namespace {

std::optional<qint64> serviceInteger(const QJsonValue& value) {
  const auto integer = jsonInteger(value);
  if (!integer || !isSaneCounter(*integer)) return std::nullopt;
  return integer;
}

qint64 requiredInteger(JsonMembers& reader, const char* key) { return reader.required(reader.read(key, serviceInteger)); }
std::optional<qint64> optionalInteger(JsonMembers& reader, const char* key) { return reader.read(key, serviceInteger); }

void insertIf(QJsonObject& object, const char* key, const std::optional<QString>& value) {
  if (value) object.insert(QLatin1String(key), *value);
}

template <typename Record>
std::optional<Record> finished(const JsonMembers& reader, Record record) {
  if (!reader.ok()) return std::nullopt;
  return record;
}

}  // namespace

QString invitePurposeText(InvitePurpose purpose) {
  switch (purpose) {
    case InvitePurpose::Pairing: return QStringLiteral("pairing");
    case InvitePurpose::Teammate: return QStringLiteral("teammate");
    case InvitePurpose::Device: return QStringLiteral("device");
  }
  return {};
}

std::optional<InvitePurpose> invitePurposeFromText(const QString& text) {
  for (const InvitePurpose purpose : {InvitePurpose::Pairing, InvitePurpose::Teammate, InvitePurpose::Device})
    if (invitePurposeText(purpose) == text) return purpose;
  return std::nullopt;
}

QJsonObject CreateTeamRequest::toJson() const {
  QJsonObject object{{QStringLiteral("teamName"), teamName},
                     {QStringLiteral("devicePubKey"), devicePubKey},
                     {QStringLiteral("wrappedTeamKeyForDevice"), wrappedTeamKeyForDevice},
                     {QStringLiteral("wrappedTeamKeyForRecovery"), wrappedTeamKeyForRecovery},
                     {QStringLiteral("recoveryVerifier"), recoveryVerifier},
                     {QStringLiteral("recoveryVerifierVersion"), recoveryVerifierVersion},
                     {QStringLiteral("deviceName"), deviceName}};
  insertIf(object, "memberName", memberName);
  insertIf(object, "kind", kind);
  return object;
}

QJsonObject AcceptInviteBody::toJson() const {
  QJsonObject object{{QStringLiteral("devicePubKey"), devicePubKey}, {QStringLiteral("deviceName"), deviceName}};
  insertIf(object, "enrollProof", enrollProof);
  insertIf(object, "memberName", memberName);
  return object;
}

QJsonObject CreateInviteBody::toJson() const {
  QJsonObject object{{QStringLiteral("purpose"), invitePurposeText(purpose)}};
  insertIf(object, "nameBox", nameBox);
  return object;
}

QJsonObject WrapBody::toJson() const {
  return QJsonObject{{QStringLiteral("wrappedTeamKey"), wrappedTeamKey}, {QStringLiteral("epoch"), epoch}};
}

QJsonObject RecoveryWrapBody::toJson() const {
  QJsonObject object{{QStringLiteral("wrappedTeamKey"), wrappedTeamKey}, {QStringLiteral("epoch"), epoch}};
  insertIf(object, "recoveryVerifier", recoveryVerifier);
  if (recoveryVerifierVersion) object.insert(QStringLiteral("recoveryVerifierVersion"), *recoveryVerifierVersion);
  insertIf(object, "expectedRecoveryVerifier", expectedRecoveryVerifier);
  return object;
}

QJsonObject PutBlobRequest::toJson() const {
  QJsonObject object{{QStringLiteral("ciphertext"), ciphertext},
                     {QStringLiteral("version"), version},
                     {QStringLiteral("deleted"), deleted},
                     {QStringLiteral("sharedWith"), QJsonArray::fromStringList(sharedWith)}};
  insertIf(object, "baseVersion", baseVersion);
  return object;
}

std::optional<PutBlobRequest> PutBlobRequest::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  PutBlobRequest request;
  request.ciphertext = reader.text("ciphertext");
  request.version = reader.text("version");
  request.baseVersion = reader.optionalText("baseVersion");
  request.deleted = reader.flag("deleted");
  request.sharedWith = reader.textList("sharedWith");
  return finished(reader, request);
}

std::optional<EnrollmentResponse> EnrollmentResponse::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  EnrollmentResponse response;
  response.teamId = reader.optionalText("teamId");
  response.deviceId = reader.text("deviceId");
  response.authToken = reader.text("authToken");
  response.epoch = requiredInteger(reader, "epoch");
  return finished(reader, response);
}

std::optional<TeamInfoResponse> TeamInfoResponse::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  TeamInfoResponse response;
  response.teamName = reader.text("teamName");
  response.epoch = requiredInteger(reader, "epoch");
  response.recoveryUsed = reader.flag("recoveryUsed");
  response.recoveryVerifierFingerprint = reader.optionalText("recoveryVerifierFingerprint");
  response.recoveryUsedAt = reader.optionalText("recoveryUsedAt");
  response.recoveryVerifierVersion = optionalInteger(reader, "recoveryVerifierVersion");
  response.rekeyNeeded = reader.optionalFlag("rekeyNeeded");
  response.createdAt = reader.text("createdAt");
  return finished(reader, response);
}

std::optional<InviteResponse> InviteResponse::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  InviteResponse response;
  response.inviteToken = reader.text("inviteToken");
  response.expiresAt = reader.text("expiresAt");
  return finished(reader, response);
}

std::optional<InvitePreviewResponse> InvitePreviewResponse::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  InvitePreviewResponse response;
  response.nameBox = reader.optionalText("nameBox");
  response.expiresAt = reader.text("expiresAt");
  response.purpose = reader.optionalText("purpose");
  return finished(reader, response);
}

QJsonObject DeviceRecord::toJson() const {
  QJsonObject object{{QStringLiteral("deviceId"), deviceId}, {QStringLiteral("deviceName"), deviceName},
                     {QStringLiteral("pubKey"), pubKey},     {QStringLiteral("memberOf"), memberOf},
                     {QStringLiteral("pending"), pending},   {QStringLiteral("enrolledAt"), enrolledAt}};
  insertIf(object, "enrollProof", enrollProof);
  if (historyUnlocked) object.insert(QStringLiteral("historyUnlocked"), *historyUnlocked);
  insertIf(object, "memberName", memberName);
  if (isAdmin) object.insert(QStringLiteral("isAdmin"), *isAdmin);
  return object;
}

std::optional<DeviceRecord> DeviceRecord::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  DeviceRecord record;
  record.deviceId = reader.text("deviceId");
  record.deviceName = reader.text("deviceName");
  record.pubKey = reader.text("pubKey");
  record.memberOf = reader.text("memberOf");
  record.pending = reader.flag("pending");
  record.enrolledAt = reader.text("enrolledAt");
  record.enrollProof = reader.optionalText("enrollProof");
  record.historyUnlocked = reader.optionalFlag("historyUnlocked");
  record.memberName = reader.optionalText("memberName");
  record.isAdmin = reader.optionalFlag("isAdmin");
  return finished(reader, record);
}

std::optional<RemoveMemberResponse> RemoveMemberResponse::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  RemoveMemberResponse response;
  response.epoch = requiredInteger(reader, "epoch");
  response.revoked = reader.textList("revoked");
  return finished(reader, response);
}

std::optional<EpochResponse> EpochResponse::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  EpochResponse response;
  response.epoch = requiredInteger(reader, "epoch");
  return finished(reader, response);
}

std::optional<UnlockedResponse> UnlockedResponse::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  UnlockedResponse response;
  response.historyUnlocked = reader.flag("historyUnlocked");
  return finished(reader, response);
}

std::optional<WrappedKeyResponse> WrappedKeyResponse::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  WrappedKeyResponse response;
  response.wrappedTeamKey = reader.text("wrappedTeamKey");
  response.epoch = requiredInteger(reader, "epoch");
  return finished(reader, response);
}

std::optional<PutBlobResponse> PutBlobResponse::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  PutBlobResponse response;
  response.version = reader.text("version");
  return finished(reader, response);
}

QJsonObject BlobListEntry::toJson() const {
  return QJsonObject{{QStringLiteral("blobId"), blobId},
                     {QStringLiteral("version"), version},
                     {QStringLiteral("size"), size},
                     {QStringLiteral("deleted"), deleted},
                     {QStringLiteral("updatedAt"), updatedAt}};
}

std::optional<BlobListEntry> BlobListEntry::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  BlobListEntry entry;
  entry.blobId = reader.text("blobId");
  entry.version = reader.text("version");
  entry.size = requiredInteger(reader, "size");
  entry.deleted = reader.flag("deleted");
  entry.updatedAt = reader.text("updatedAt");
  return finished(reader, entry);
}

std::optional<BlobListResponse> BlobListResponse::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  BlobListResponse response;
  response.blobs = reader.recordList<BlobListEntry>("blobs");
  response.nextCursor = requiredInteger(reader, "nextCursor");
  return finished(reader, response);
}

std::optional<BlobResponse> BlobResponse::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  BlobResponse response;
  response.ciphertext = reader.text("ciphertext");
  response.version = reader.text("version");
  response.deleted = reader.flag("deleted");
  return finished(reader, response);
}

std::optional<ServiceFailure> ServiceFailure::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  ServiceFailure failure;
  failure.error = reader.text("error");
  failure.message = reader.optionalText("message");
  return finished(reader, failure);
}

}  // namespace brevio
