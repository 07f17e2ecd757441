#include "devices/PersonalSpace.h"

#include "platform/core/Clock.h"
#include "platform/core/Crypto.h"
#include "team/ComputerName.h"
#include "team/EnrollProof.h"
#include "team/MembershipGate.h"
#include "team/TeamStoreError.h"
#include "team/TeamSyncAPI.h"

#include <QFileInfo>
#include <QMap>

namespace brevio {

BREVIO_LOG_CATEGORY(lcPersonalSpace, "PersonalSpace")

namespace {
constexpr char kRecoveryKeySecret[] = "team-recovery-key";
}

PersonalSpace::PersonalSpace(std::shared_ptr<TeamStore> store) : m_store(std::move(store)) {}

QCoro::Task<std::optional<RecoveryKey>> PersonalSpace::setUp(QString deviceName) {
  const auto store = m_store;
  QCoro::Task<void> loading = store->loadWhenAnswered();
  co_await loading;
  if (store->state()) {
    if (store->paths().holdsPersonalMarker()) co_return std::nullopt;
    throw PersonalSpaceError(PersonalSpaceError::Kind::enrolledInSharedTeam);
  }
  QCoro::Task<DeviceKeyPair> ensuring = store->ensureDeviceKeyPairWhenAnswered();
  const DeviceKeyPair device = co_await ensuring;
  TeamStore::PreparedTeam prepared =
      TeamStore::makeCreateTeamRequest(device, QString::fromLatin1(kTeamName), deviceName, std::nullopt);
  prepared.request.kind = QStringLiteral("personal");
  const QString teamKeyText = QString::fromLatin1(prepared.teamKey.rawRepresentation.toBase64());
  const QString recoveryText = prepared.recoveryKey.text();
  RecoveryKey key = co_await store->createTeam(prepared.request, QString::fromLatin1(kTeamName), teamKeyText, recoveryText);
  store->paths().writePersonalMarker();
  co_return key;
}

QCoro::Task<std::optional<RecoveryKitInfo>> PersonalSpace::recoveryKit() {
  const auto store = m_store;
  const TeamPaths paths = store->paths();
  if (!paths.holdsPersonalMarker()) co_return std::nullopt;
  QCoro::Task<void> loading = store->loadWhenAnswered();
  co_await loading;
  if (!store->state()) co_return std::nullopt;
  QCoro::Task<std::optional<QString>> reading = store->readSecretWhenAnswered(QString::fromLatin1(kRecoveryKeySecret));
  const std::optional<QString> text = co_await reading;
  if (!text || !store->state()) co_return std::nullopt;
  try {
    RecoveryKey::fromText(*text);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  const QDateTime born = QFileInfo(paths.stateFile()).birthTime();
  RecoveryKitInfo kit{QString::fromLatin1(kTeamName), store->state()->teamId, *text,
                      born.isValid() ? born : Clock::shared().now()};
  co_return kit;
}

QCoro::Task<PersonalSpace::Pairing> PersonalSpace::pairingInvite(QUrl baseURL) {
  const auto store = m_store;
  auto settingUp = setUp(thisComputerName());
  co_await settingUp;
  QCoro::Task<void> loading = store->loadWhenAnswered();
  co_await loading;
  if (!store->state()) throw TeamStoreError(TeamStoreError::Kind::NotEnrolled);
  const QString teamId = store->state()->teamId;
  const InviteResponse invite = co_await store->api().createInvite(teamId, InvitePurpose::Pairing, std::nullopt);
  co_return Pairing{teamId, invite.inviteToken, crypto::randomBytes(32), baseURL};
}

bool PersonalSpace::isProven(const TeamDevice& device, const Pairing& pairing) {
  if (!device.pending || device.isSelf || !device.enrollProof) return false;
  return enrollProofsEqual(makeEnrollProof(pairing.secret, device.pubKey), *device.enrollProof);
}

QCoro::Task<QList<TeamDevice>> PersonalSpace::approveProvenDevices(Pairing pairing) {
  const auto store = m_store;
  const QList<TeamDevice> rows = co_await store->devices();
  QList<TeamDevice> approved;
  for (const TeamDevice& row : rows) {
    if (!isProven(row, pairing)) continue;
    co_await store->membershipGate().enter();
    {
      MembershipGate::Held held(store->membershipGate());
      // The proof already vouches for the key: no words to compare.
      TeamStore::FingerprintCheck confirm = [](QStringList) -> QCoro::Task<bool> { co_return true; };
      co_await store->approveDevice(row.deviceId, row.pubKey, std::nullopt, confirm);
    }
    qCInfo(lcPersonalSpace).noquote() << "paired device" << row.deviceId << "auto-approved by proof";
    approved.append(row);
  }
  co_return approved;
}

QCoro::Task<QList<TeamDevice>> PersonalSpace::pendingRequests(Pairing pairing) {
  const auto store = m_store;
  const QList<TeamDevice> rows = co_await store->devices();
  QList<TeamDevice> waiting;
  for (const TeamDevice& row : rows)
    if (row.pending && !row.isSelf && !isProven(row, pairing)) waiting.append(row);
  co_return waiting;
}

PairingPayload PersonalSpace::qrPayload(const Pairing& pairing) {
  return PairingPayload{1, pairing.baseURL.toString(), pairing.teamId, pairing.inviteToken,
                        QString::fromLatin1(pairing.secret.toBase64())};
}

PairingPayload PersonalSpace::beaconPayload(const Pairing& pairing, const QString& inviteToken) {
  return PairingPayload{1, pairing.baseURL.toString(), pairing.teamId, inviteToken, std::nullopt};
}

TeamPaths personalSlotPaths() { return TeamPaths{TeamPaths::defaultRoot(), false, QString()}.personal(); }

std::shared_ptr<TeamStore> personalTeamStore() {
  const auto baseURL = TeamSyncAPI::defaultBaseURL();
  if (!baseURL) return nullptr;
  const TeamPaths paths = personalSlotPaths();
  static QMap<QString, std::shared_ptr<TeamStore>> stores;
  const QString key = paths.root + QLatin1Char('\n') + baseURL->toString();
  auto& store = stores[key];
  if (!store) store = TeamStore::live(*baseURL, paths);
  // The slot has one store whatever the address; it follows the latest.
  store->api().setBaseURL(*baseURL);
  return store;
}

std::shared_ptr<PersonalSpace> makePersonalSpace() {
  auto store = personalTeamStore();
  return store ? std::make_shared<PersonalSpace>(std::move(store)) : nullptr;
}

}  // namespace brevio
