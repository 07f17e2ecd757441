#pragma once

#include "team/TeamServiceRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace brevio {

// An invite this computer minted, kept with its secret so that it can check
// the enroll proof of the device that joins with it. Stored in the secret
// "team-invite-secrets" as a JSON array, oldest first.
struct HeldInvite {
  QString token;
  QString secret;  // 43 characters of base64url, no padding
  InvitePurpose purpose = InvitePurpose::Teammate;
  QDateTime expiresAt;  // this computer's own expiry, never later than a day or a week

  QJsonObject toJson() const;
  static std::optional<HeldInvite> fromJson(const QJsonValue& value);
  bool operator==(const HeldInvite&) const = default;
};

// A device as the invite bookkeeping remembers it; an absent key never
// equals a present one.
struct DeviceIdentity {
  QString deviceId;
  std::optional<QString> pubKey;

  QJsonObject toJson() const;
  static std::optional<DeviceIdentity> fromJson(const QJsonValue& value);
  bool operator==(const DeviceIdentity&) const = default;
};

// Used invites, in the secret "team-invite-spent". Tokens and refused
// devices only ever grow; a token is reserved for one device only while its
// admission runs.
struct SpentInvites {
  QMap<QString, QDateTime> tokens;
  QList<DeviceIdentity> refused;
  QMap<QString, DeviceIdentity> reserved;

  QJsonObject toJson() const;
  // Each of the three keys may be missing; anything else malformed fails.
  static std::optional<SpentInvites> fromJson(const QJsonValue& value);
  bool operator==(const SpentInvites&) const = default;
};

// A minted invite as the team settings turn it into a link: the service's
// token and expiry text, and the secret that never reaches the service.
struct InviteToken {
  QString token;
  QString secret;
  QString expiresAt;
  bool operator==(const InviteToken&) const = default;
};

// The four fields of a listed device that an invite check reads.
struct InviteClaim {
  QString deviceId;
  bool pending = false;
  QString pubKey;
  std::optional<QString> enrollProof;
};

// The held invite whose secret made the device's enroll proof, when that
// invite still admits it: the device is pending and not refused, the invite
// has not expired, and its token is unspent or reserved for this very device
// and key (an admission that stopped halfway may be repeated). Pure.
std::optional<HeldInvite> matchingHeldInvite(const InviteClaim& device, const QList<HeldInvite>& held,
                                             const SpentInvites& spent, const QDateTime& now);

// Seconds of a locally held invite's life: a day for a teammate, a week for
// one's own devices.
qint64 heldInviteLifetimeSeconds(InvitePurpose purpose);

QByteArray encodeHeldInvites(const QList<HeldInvite>& invites);
// Any element that does not decode fails the whole list.
std::optional<QList<HeldInvite>> decodeHeldInvites(const QByteArray& json);

}  // namespace brevio
