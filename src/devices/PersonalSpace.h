#pragma once

#include "devices/PairingPayload.h"
#include "platform/core/Log.h"
#include "team/RecoveryKey.h"
#include "team/TeamDevice.h"
#include "team/TeamStore.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace brevio {

BREVIO_DECLARE_LOG_CATEGORY(lcPersonalSpace)

// The private team of the user's own devices (this computer and the user's
// phones), in the personal slot. It sets the team up the first time a phone
// is connected, hands out pairing invites with a fresh secret that leaves
// this computer only inside the QR code, admits phones that prove they read
// that code, and lists the ones that asked over the network for the user to
// confirm by their fingerprint words.
class PersonalSpace {
 public:
  static constexpr char kTeamName[] = "Personal devices";

  struct Pairing {
    QString teamId;
    QString inviteToken;
    QByteArray secret;  // 32 random bytes
    QUrl baseURL;
    bool operator==(const Pairing&) const = default;
  };

  explicit PersonalSpace(std::shared_ptr<TeamStore> store);

  TeamStore& store() { return *m_store; }
  const std::shared_ptr<TeamStore>& sharedStore() const { return m_store; }

  // The new Recovery Key when this call created the space; none when it
  // existed. Throws PersonalSpaceError (a shared team here) or the store's
  // and the service's errors.
  QCoro::Task<std::optional<RecoveryKey>> setUp(QString deviceName);
  // Every failure reads as none. The keyring is asked on its strand, so the
  // interface's thread never waits on it.
  QCoro::Task<std::optional<RecoveryKitInfo>> recoveryKit();
  QCoro::Task<Pairing> pairingInvite(QUrl baseURL);
  QCoro::Task<QList<TeamDevice>> approveProvenDevices(Pairing pairing);
  QCoro::Task<QList<TeamDevice>> pendingRequests(Pairing pairing);

  // The payload of the QR code (with the secret) and of the beacon (with
  // another invite and without it).
  static PairingPayload qrPayload(const Pairing& pairing);
  static PairingPayload beaconPayload(const Pairing& pairing, const QString& inviteToken);
  static bool isProven(const TeamDevice& device, const Pairing& pairing);

 private:
  std::shared_ptr<TeamStore> m_store;
};

// The personal slot's paths: beside the team slot of the data folder.
TeamPaths personalSlotPaths();
// The one team store of the personal slot in this process (every holder
// shares it, so no two stores write the slot's state at once); none while
// no team service address is set.
std::shared_ptr<TeamStore> personalTeamStore();
// A personal space over that store; none while no team service address is set.
std::shared_ptr<PersonalSpace> makePersonalSpace();

}  // namespace brevio
