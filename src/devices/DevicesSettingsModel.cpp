#include "devices/DevicesSettingsModel.h"

#include "devices/IPhoneNotesGrant.h"
#include "platform/core/Cancellation.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "screen/ScreenContextSession.h"
#include "team/ComputerName.h"
#include "team/FingerprintWords.h"
#include "team/MembershipGate.h"
#include "team/TeamSyncCoordinator.h"
#include "vault/VaultStore.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

namespace brevio {

std::optional<QUrl> iPhoneAppPage() {
  const std::optional<QString> page = UserDefaults::standard().string(QString::fromLatin1(kIPhoneAppPageKey));
  if (!page) return std::nullopt;
  const QUrl address(page->trimmed(), QUrl::StrictMode);
  if (!address.isValid() || (address.scheme() != u"https" && address.scheme() != u"http") || address.host().isEmpty())
    return std::nullopt;
  return address;
}

namespace {

QString recoveryKitConfirmedKey(const QString& teamId) { return QStringLiteral("recoveryKitConfirmed.") + teamId; }

}  // namespace

DevicesSettingsModel::DevicesSettingsModel(std::shared_ptr<PersonalSpace> space, QUrl baseURL, Services services,
                                           QObject* parent)
    : QObject(parent), m_space(std::move(space)), m_baseURL(std::move(baseURL)), m_services(std::move(services)) {
  // The synced line follows every finished pass, not only a reload.
  NotificationCenter::shared().observe(QString::fromLatin1(TeamSyncCoordinator::kRunFinished), this, [this](const QVariant&) {
    // A pass ran, so the store was loaded; asking it again would wait on the keyring.
    if (m_services.syncStatus && m_space && m_space->store().state()) set(m_syncStatus, m_services.syncStatus());
  });
}

void DevicesSettingsModel::notifyDevicesChanged() {
  if (m_services.devicesChanged) m_services.devicesChanged();
}

DevicesSettingsModel::~DevicesSettingsModel() {
  if (m_poll) m_poll->cancel();
  if (m_showingPairing) ScreenContextSession::setPairingCodeOnScreen(false);
}

QList<TeamDevice> DevicesSettingsModel::phones() const {
  QList<TeamDevice> list;
  for (const TeamDevice& device : m_devices)
    if (!device.isSelf) list.append(device);
  return list;
}

void DevicesSettingsModel::setShowingPairing(bool showing) {
  if (m_showingPairing == showing) return;
  m_showingPairing = showing;
  // The code holds the pairing secret: screen context takes no pictures of it.
  ScreenContextSession::setPairingCodeOnScreen(showing);
  Q_EMIT changed();
}

void DevicesSettingsModel::setQrImage(std::optional<QImage> image) {
  if (!image && !m_qrImage) return;
  m_qrImage = std::move(image);
  Q_EMIT changed();
}

void DevicesSettingsModel::fail(const std::exception_ptr& error) { set(m_failure, std::optional(pairingFailureMessage(error))); }

QCoro::Task<void> DevicesSettingsModel::refreshDevices(bool reportFailure) {
  QPointer<DevicesSettingsModel> self(this);
  const auto space = m_space;
  std::exception_ptr error;
  try {
    QList<TeamDevice> rows = co_await space->store().devices();
    if (self) self->set(self->m_devices, std::move(rows));
  } catch (...) {
    error = std::current_exception();
  }
  if (error && reportFailure && self) self->fail(error);
}

QCoro::Task<void> DevicesSettingsModel::reload() {
  QPointer<DevicesSettingsModel> self(this);
  set(m_loading, true);
  refreshNotesGrant();
  if (const std::shared_ptr<PersonalSpace> space = m_space) {
    QCoro::Task<void> loading = space->store().loadWhenAnswered();
    co_await loading;
    if (!self) co_return;
  }
  set(m_otherService, m_space ? m_space->store().enrolledElsewhere() : std::nullopt);
  if (!m_space || !m_space->store().state() || m_otherService) {
    set(m_loading, false);
    co_return;
  }
  co_await refreshDevices(true);
  if (!self) co_return;
  set(m_syncStatus, m_services.syncStatus ? m_services.syncStatus() : std::nullopt);
  set(m_loading, false);
}

QCoro::Task<void> DevicesSettingsModel::reloadForNewAddress() {
  QPointer<DevicesSettingsModel> self(this);
  co_await reload();
  if (!self || m_otherService || !m_space || !m_space->store().state()) co_return;
  notifyDevicesChanged();
}

bool DevicesSettingsModel::pairedAPhone() const {
  if (!m_space) return false;
  const std::optional<TeamState>& state = m_space->store().state();
  if (!state || !state->ownPins) return false;
  for (auto pin = state->ownPins->cbegin(); pin != state->ownPins->cend(); ++pin)
    if (pin.key() != state->deviceId) return true;
  return false;
}

QCoro::Task<void> DevicesSettingsModel::connectPhone() {
  QPointer<DevicesSettingsModel> self(this);
  if (!m_space) {
    // Without the service's address there is no personal space to pair into.
    set(m_failure, std::optional(QString::fromUtf8(kPhoneServiceNeeded)));
    co_return;
  }
  if (m_busy) co_return;
  set(m_busy, true);
  set(m_failure, std::optional<QString>());
  const auto space = m_space;
  std::optional<RecoveryKey> created;
  std::exception_ptr error;
  try {
    created = co_await space->setUp(thisComputerName());
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) co_return;
  if (error) {
    fail(error);
    set(m_busy, false);
    co_return;
  }
  if (created) {
    notifyDevicesChanged();
    QCoro::Task<std::optional<RecoveryKitInfo>> reading = space->recoveryKit();
    const std::optional<RecoveryKitInfo> stored = co_await reading;
    if (!self) co_return;
    set(m_kit, std::optional(RecoveryKitInfo{QString::fromLatin1(PersonalSpace::kTeamName),
                                             stored ? stored->teamId : QString(), created->text(),
                                             Clock::shared().now()}));
    set(m_showingKit, true);
    set(m_busy, false);
    co_return;
  }
  QCoro::Task<std::optional<RecoveryKitInfo>> unconfirmed = unconfirmedKit();
  std::optional<RecoveryKitInfo> kit = co_await unconfirmed;
  if (!self) co_return;
  if (kit) {
    set(m_kit, std::move(kit));
    set(m_showingKit, true);
    set(m_busy, false);
    co_return;
  }
  co_await startPairing();
  if (self) set(m_busy, false);
}

QCoro::Task<std::optional<RecoveryKitInfo>> DevicesSettingsModel::unconfirmedKit() {
  const std::shared_ptr<PersonalSpace> space = m_space;
  if (!space) co_return std::nullopt;
  QCoro::Task<std::optional<RecoveryKitInfo>> reading = space->recoveryKit();
  std::optional<RecoveryKitInfo> kit = co_await reading;
  if (!kit || kit->teamId.isEmpty()) co_return std::nullopt;
  if (UserDefaults::standard().value(recoveryKitConfirmedKey(kit->teamId)).toBool()) co_return std::nullopt;
  co_return kit;
}

QCoro::Task<void> DevicesSettingsModel::confirmRecoveryKit() {
  if (m_kit && !m_kit->teamId.isEmpty()) UserDefaults::standard().set(recoveryKitConfirmedKey(m_kit->teamId), true);
  set(m_showingKit, false);
  co_await startPairing();
}

QCoro::Task<void> DevicesSettingsModel::startPairing() {
  QPointer<DevicesSettingsModel> self(this);
  if (!m_space) co_return;
  const auto space = m_space;
  std::optional<PersonalSpace::Pairing> pairing;
  std::exception_ptr error;
  try {
    pairing = co_await space->pairingInvite(m_baseURL);
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) co_return;
  if (error) {
    fail(error);
    co_return;
  }
  m_pairing = pairing;
  setQrImage(pairingQRImage(PersonalSpace::qrPayload(*pairing).text()));
  set(m_pairedName, std::optional<QString>());
  setShowingPairing(true);
  m_beacon = std::make_unique<PairingBeacon>([] {}, m_services.advertiser);
  co_await advertise();
  if (self && self->m_pairing == pairing) self->startPolling(*pairing);
}

QCoro::Task<void> DevicesSettingsModel::advertise() {
  QPointer<DevicesSettingsModel> self(this);
  if (!m_space || !m_pairing || !m_beacon || !m_showingPairing) co_return;
  const auto space = m_space;
  const PersonalSpace::Pairing pairing = *m_pairing;
  try {
    QCoro::Task<void> loading = space->store().loadWhenAnswered();
    co_await loading;
    if (!self || !space->store().state()) co_return;
    const QString teamId = space->store().state()->teamId;
    const InviteResponse invite = co_await space->store().api().createInvite(teamId, InvitePurpose::Pairing, std::nullopt);
    // The card may have closed meanwhile: the beacon only runs while it shows.
    if (!self || !self->m_beacon || !self->m_showingPairing || self->m_pairing != pairing) co_return;
    self->m_beacon->start(PersonalSpace::beaconPayload(pairing, invite.inviteToken).text(), thisComputerName());
  } catch (...) {
    // The QR code stays valid; the beacon keeps what it had.
  }
}

void DevicesSettingsModel::startPolling(const PersonalSpace::Pairing& pairing) {
  if (m_poll) m_poll->cancel();
  m_poll = std::make_shared<CancellationSource>();
  QCoro::connect(poll(pairing, m_poll), this, [] {});
}

QCoro::Task<void> DevicesSettingsModel::poll(PersonalSpace::Pairing pairing, std::shared_ptr<CancellationSource> cancel) {
  QPointer<DevicesSettingsModel> self(this);
  while (!cancel->isCancelled()) {
    co_await Clock::shared().sleep(std::chrono::seconds(1), cancel->token());
    if (cancel->isCancelled() || !self || !self->m_space) co_return;
    const auto space = self->m_space;
    try {
      const QList<TeamDevice> approved = co_await space->approveProvenDevices(pairing);
      if (cancel->isCancelled() || !self) co_return;
      if (!approved.isEmpty()) {
        self->set(self->m_pairedName, std::optional(approved.first().name));
        self->notifyDevicesChanged();
        co_await self->refreshDevices(false);
        co_return;
      }
      if (!self->m_pairingRequest) {
        const QList<TeamDevice> waiting = co_await space->pendingRequests(pairing);
        if (cancel->isCancelled() || !self) co_return;
        std::optional<TeamDevice> first;
        for (const TeamDevice& device : waiting)
          if (!self->m_declined.contains(device.deviceId)) {
            first = device;
            break;
          }
        self->set(self->m_pairingRequest, std::move(first));
      }
    } catch (...) {
      // The next pass tries again.
    }
  }
}

void DevicesSettingsModel::stopPairing() {
  if (m_poll) m_poll->cancel();
  m_poll.reset();
  if (m_beacon) m_beacon->stop();
  m_beacon.reset();
  m_pairing.reset();
  setQrImage(std::nullopt);
  set(m_pairedName, std::optional<QString>());
  set(m_pairingRequest, std::optional<TeamDevice>());
  m_declined.clear();
}

QCoro::Task<void> DevicesSettingsModel::acceptPairingRequest() {
  QPointer<DevicesSettingsModel> self(this);
  if (!m_space || !m_pairingRequest) co_return;
  const TeamDevice request = *m_pairingRequest;
  set(m_pairingRequest, std::optional<TeamDevice>());
  const auto space = m_space;
  const auto store = space->sharedStore();
  std::exception_ptr error;
  try {
    co_await store->membershipGate().enter();
    MembershipGate::Held held(store->membershipGate());
    // Only the key whose words the user compared gets the team key.
    TeamStore::FingerprintCheck sameWords = [shown = request.fingerprint](QStringList words) -> QCoro::Task<bool> {
      co_return words == shown;
    };
    co_await store->approveDevice(request.deviceId, std::nullopt, std::nullopt, sameWords);
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) co_return;
  if (error) {
    fail(error);
    co_await advertise();
    co_return;
  }
  set(m_pairedName, std::optional(request.name));
  notifyDevicesChanged();
  co_await refreshDevices(false);
  if (!self) co_return;
  if (m_poll) m_poll->cancel();
  m_poll.reset();
}

QCoro::Task<void> DevicesSettingsModel::declinePairingRequest() {
  if (!m_pairingRequest) co_return;
  m_declined.insert(m_pairingRequest->deviceId);
  set(m_pairingRequest, std::optional<TeamDevice>());
  co_await advertise();
}

QCoro::Task<void> DevicesSettingsModel::startOverHere() {
  QPointer<DevicesSettingsModel> self(this);
  if (!m_space || m_busy) co_return;
  set(m_busy, true);
  const auto store = m_space->sharedStore();
  std::exception_ptr error;
  try {
    co_await store->membershipGate().enter();
    MembershipGate::Held held(store->membershipGate());
    QCoro::Task<void> wiping = store->wipeLocalTeamWhenAnswered();
    co_await wiping;
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) co_return;
  set(m_devices, QList<TeamDevice>());
  set(m_otherService, store->enrolledElsewhere());
  if (error) fail(error);
  set(m_busy, false);
  notifyDevicesChanged();
}

QCoro::Task<void> DevicesSettingsModel::disconnect(TeamDevice device) {
  QPointer<DevicesSettingsModel> self(this);
  if (!m_space) co_return;
  set(m_busy, true);
  const auto store = m_space->sharedStore();
  std::exception_ptr error;
  try {
    co_await store->removeDevice(device.deviceId);
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) co_return;
  if (error) {
    fail(error);
    set(m_busy, false);
    co_return;
  }
  notifyDevicesChanged();
  co_await refreshDevices(true);
  if (self) set(m_busy, false);
}

void DevicesSettingsModel::refreshNotesGrant() {
  const IPhoneNotesGrant grant;
  const BrainKind brain = grant.currentBrain();
  m_notesGrant.live = grant.isGranted(brain);
  m_notesGrant.changed = grant.isStale(brain);
  m_notesGrant.recipient = grant.recipientName(brain);
  Q_EMIT changed();
}

void DevicesSettingsModel::setIPhoneNotes(bool on) {
  if (on)
    IPhoneNotesGrant().grant(m_services.vaultRoot ? m_services.vaultRoot() : VaultStore::vaultRoot());
  else
    UserDefaults::standard().remove(QString::fromLatin1(kIPhoneNotesGrantedForKey));
  refreshNotesGrant();
}

}  // namespace brevio
