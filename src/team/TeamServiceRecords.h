#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// The JSON records between the team service client and the team service.
// Keys are the field names; optional members without a value are left out
// when writing and read as absent when missing or null; unknown members are
// ignored. Integers from the service beyond 2^53 in magnitude are refused:
// no honest service hands them out.

enum class InvitePurpose { Pairing, Teammate, Device };
QString invitePurposeText(InvitePurpose purpose);
std::optional<InvitePurpose> invitePurposeFromText(const QString& text);

struct CreateTeamRequest {
  QString teamName;
  QString devicePubKey;
  QString wrappedTeamKeyForDevice;
  QString wrappedTeamKeyForRecovery;
  QString recoveryVerifier;
  qint64 recoveryVerifierVersion = 2;
  QString deviceName;
  std::optional<QString> memberName;
  std::optional<QString> kind;  // "personal" for the private space of one user's devices
  QJsonObject toJson() const;
  bool operator==(const CreateTeamRequest&) const = default;
};

struct AcceptInviteBody {
  QString devicePubKey;
  QString deviceName;
  std::optional<QString> enrollProof;
  std::optional<QString> memberName;
  QJsonObject toJson() const;
};

struct CreateInviteBody {
  InvitePurpose purpose = InvitePurpose::Teammate;
  std::optional<QString> nameBox;
  QJsonObject toJson() const;
};

struct WrapBody {
  QString wrappedTeamKey;
  qint64 epoch = 0;
  QJsonObject toJson() const;
};

struct RecoveryWrapBody {
  QString wrappedTeamKey;
  qint64 epoch = 0;
  std::optional<QString> recoveryVerifier;
  std::optional<qint64> recoveryVerifierVersion;
  std::optional<QString> expectedRecoveryVerifier;
  QJsonObject toJson() const;
};

struct PutBlobRequest {
  QString ciphertext;
  QString version;
  std::optional<QString> baseVersion;
  bool deleted = false;
  QStringList sharedWith;
  QJsonObject toJson() const;
  static std::optional<PutBlobRequest> fromJson(const QJsonValue& value);
};

struct EnrollmentResponse {
  std::optional<QString> teamId;
  QString deviceId;
  QString authToken;
  qint64 epoch = 0;
  static std::optional<EnrollmentResponse> fromJson(const QJsonValue& value);
};

struct TeamInfoResponse {
  QString teamName;
  qint64 epoch = 0;
  bool recoveryUsed = false;
  std::optional<QString> recoveryVerifierFingerprint;
  std::optional<QString> recoveryUsedAt;
  std::optional<qint64> recoveryVerifierVersion;
  std::optional<bool> rekeyNeeded;
  QString createdAt;
  static std::optional<TeamInfoResponse> fromJson(const QJsonValue& value);
};

struct InviteResponse {
  QString inviteToken;
  QString expiresAt;
  static std::optional<InviteResponse> fromJson(const QJsonValue& value);
};

struct InvitePreviewResponse {
  std::optional<QString> nameBox;
  QString expiresAt;
  std::optional<QString> purpose;
  static std::optional<InvitePreviewResponse> fromJson(const QJsonValue& value);
  bool operator==(const InvitePreviewResponse&) const = default;
};

struct DeviceRecord {
  QString deviceId;
  QString deviceName;
  QString pubKey;
  QString memberOf;
  bool pending = false;
  QString enrolledAt;
  std::optional<QString> enrollProof;
  std::optional<bool> historyUnlocked;
  std::optional<QString> memberName;
  std::optional<bool> isAdmin;
  QJsonObject toJson() const;
  static std::optional<DeviceRecord> fromJson(const QJsonValue& value);
  bool operator==(const DeviceRecord&) const = default;
};

struct RemoveMemberResponse {
  qint64 epoch = 0;
  QStringList revoked;
  static std::optional<RemoveMemberResponse> fromJson(const QJsonValue& value);
};

// The answer of removals, epoch bumps, rekey completion, renames and the
// recovery wrap; the device wrap's Ack has the same one member.
struct EpochResponse {
  qint64 epoch = 0;
  static std::optional<EpochResponse> fromJson(const QJsonValue& value);
};

struct UnlockedResponse {
  bool historyUnlocked = false;
  static std::optional<UnlockedResponse> fromJson(const QJsonValue& value);
};

struct WrappedKeyResponse {
  QString wrappedTeamKey;
  qint64 epoch = 0;
  static std::optional<WrappedKeyResponse> fromJson(const QJsonValue& value);
};

struct PutBlobResponse {
  QString version;
  static std::optional<PutBlobResponse> fromJson(const QJsonValue& value);
};

struct BlobListEntry {
  QString blobId;
  QString version;
  qint64 size = 0;
  bool deleted = false;
  QString updatedAt;
  QJsonObject toJson() const;
  static std::optional<BlobListEntry> fromJson(const QJsonValue& value);
  bool operator==(const BlobListEntry&) const = default;
};

struct BlobListResponse {
  QList<BlobListEntry> blobs;
  qint64 nextCursor = 0;
  static std::optional<BlobListResponse> fromJson(const QJsonValue& value);
};

struct BlobResponse {
  QString ciphertext;
  QString version;
  bool deleted = false;
  static std::optional<BlobResponse> fromJson(const QJsonValue& value);
};

// The service's error body.
struct ServiceFailure {
  QString error;
  std::optional<QString> message;
  static std::optional<ServiceFailure> fromJson(const QJsonValue& value);
};

}  // namespace brevio
