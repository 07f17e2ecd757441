#pragma once

#include "team/HeldInvites.h"
#include "team/TeamServiceRecords.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// One row of the team's device list as people see it: the service's record
// with the key's fingerprint words, whether it is this computer, and whether
// an invite this computer holds still vouches for it.
struct TeamDevice {
  QString deviceId;
  QString name;
  QString memberOf;
  bool pending = false;
  bool isSelf = false;
  QStringList fingerprint;
  QString pubKey;  // exactly as listed
  std::optional<QString> enrollProof;
  bool linkVerified = false;
  bool historyUnlocked = false;
  std::optional<QString> memberName;
  bool isAdmin = false;
  bool pinned = false;  // the sealed roster pins this very key (set where the roster was read)

  InviteClaim claim() const { return {deviceId, pending, pubKey, enrollProof}; }
  bool operator==(const TeamDevice&) const = default;
};

// The row of one record, with linkVerified false. Throws
// TeamCryptoError::InvalidBase64 for a key that is not base64, and
// validatedPublicKey's errors for one that is not an X25519 key.
TeamDevice makeTeamDevice(const DeviceRecord& record, const QString& selfDeviceId);

inline InviteClaim inviteClaim(const DeviceRecord& record) {
  return {record.deviceId, record.pending, record.pubKey, record.enrollProof};
}

}  // namespace brevio
