#include "settings/team/LiveTeamBackend.h"

#include "team/ComputerName.h"
#include "team/TeamLibraryModel.h"
#include "team/TeamSyncCoordinator.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

namespace brevio {

LiveTeamBackend::LiveTeamBackend(std::shared_ptr<TeamStore> store, std::shared_ptr<TeamSyncCoordinator> coordinator)
    : m_store(std::move(store)), m_coordinator(std::move(coordinator)) {}

QString LiveTeamBackend::thisComputerName() { return brevio::thisComputerName(); }

bool LiveTeamBackend::holdsEarlierPersonalSync() const {
  const TeamPaths& paths = m_store->paths();
  if (!paths.holdsPersonalMarker()) return false;
  return QFileInfo(paths.personal().root).absoluteFilePath() != QFileInfo(paths.root).absoluteFilePath();
}

QCoro::Task<std::optional<TeamState>> LiveTeamBackend::loadState() {
  const auto store = m_store;
  QCoro::Task<void> loading = store->loadWhenAnswered();
  co_await loading;
  std::optional<TeamState> state = store->state();
  co_return state;
}

std::optional<QString> LiveTeamBackend::enrolledElsewhere() const { return m_store->enrolledElsewhere(); }

QCoro::Task<void> LiveTeamBackend::refreshTeamKey() { co_await m_store->refreshTeamKey(); }

QCoro::Task<TeamOverview> LiveTeamBackend::overview() {
  const auto store = m_store;
  QCoro::Task<void> loading = store->loadWhenAnswered();
  co_await loading;
  TeamOverview overview;
  if (store->state()) overview.teamId = store->state()->teamId;
  std::optional<TeamStore::RecoveryStatus> status;
  try {
    status = co_await store->recoveryStatus();
  } catch (const std::exception&) {
    // Unreachable or refused: the overview still names the team.
  }
  if (store->state()) overview.name = store->state()->teamNamePlaintext;
  if (status) {
    overview.recoveryUsed = status->used;
    overview.recoveryUsedAt = status->usedAt;
    overview.recoveryKitOutdated = status->verifierOutdated;
  }
  co_return overview;
}

QCoro::Task<QList<TeamDevice>> LiveTeamBackend::devices() { co_return co_await m_store->devices(); }

// The sync coordinator does not run yet; until it does the tab reads a
// quiet "ok" line.
TeamSyncSnapshot syncSnapshotOf(const TeamSyncCoordinator::Status& status) {
  TeamSyncSnapshot snapshot;
  snapshot.isSyncing = status.isSyncing;
  snapshot.lastSyncAt = status.lastSyncAt;
  if (status.awaitingTeamKey) {
    snapshot.outcome = TeamSyncSnapshot::Outcome::FinishingSetup;
  } else if (status.lastError) {
    snapshot.outcome = TeamSyncSnapshot::Outcome::Failed;
    snapshot.failedText = *status.lastError;
  }
  snapshot.queueDepth = status.queueDepth;
  snapshot.conflictCount = status.conflictCount;
  snapshot.conflictBlockedCount = status.conflictBlockedCount;
  return snapshot;
}

QCoro::Task<TeamSyncSnapshot> LiveTeamBackend::syncSnapshot() {
  const std::shared_ptr<TeamSyncCoordinator> coordinator = m_coordinator;
  if (!coordinator) co_return TeamSyncSnapshot{};
  co_await coordinator->refreshStatus();
  co_return syncSnapshotOf(coordinator->currentStatus());
}

QCoro::Task<RecoveryKey> LiveTeamBackend::createTeam(QString name, QString memberName) {
  const auto store = m_store;
  const QString computer = thisComputerName();
  QCoro::Task<void> loading = store->loadWhenAnswered();
  co_await loading;
  if (store->state()) throw TeamStoreError(TeamStoreError::Kind::AlreadyEnrolled);
  QCoro::Task<DeviceKeyPair> ensuring = store->ensureDeviceKeyPairWhenAnswered();
  const DeviceKeyPair device = co_await ensuring;
  const TeamStore::PreparedTeam prepared = TeamStore::makeCreateTeamRequest(device, name, computer, memberName);
  const QString teamKeyText = QString::fromLatin1(prepared.teamKey.rawRepresentation.toBase64());
  const QString recoveryText = prepared.recoveryKey.text();
  co_return co_await store->createTeam(prepared.request, name, teamKeyText, recoveryText);
}

QCoro::Task<void> LiveTeamBackend::join(QString token, std::optional<QString> secret, QString memberName) {
  const QString computer = thisComputerName();
  const std::optional<QString> member = memberName;
  co_await m_store->join(token, computer, std::nullopt, secret, member);
}

QCoro::Task<InviteToken> LiveTeamBackend::createInvite(bool ownComputer) {
  co_return co_await m_store->createInvite(ownComputer ? InvitePurpose::Device : InvitePurpose::Teammate);
}

QCoro::Task<TeamStore::InvitePreview> LiveTeamBackend::previewInvite(QString token, std::optional<QString> secret) {
  co_return co_await m_store->previewInvite(token, secret);
}

QCoro::Task<void> LiveTeamBackend::approve(QString deviceId) { co_await m_store->approveDevicesByInviteLink(deviceId); }

QCoro::Task<void> LiveTeamBackend::removeDevice(QString deviceId) { co_await m_store->removeDevice(deviceId); }

QCoro::Task<void> LiveTeamBackend::removeMember(QString memberId) { co_await m_store->removeMember(memberId); }

QCoro::Task<void> LiveTeamBackend::unlockHistory(QString memberId) {
  const auto store = m_store;
  QCoro::Task<void> loading = store->loadWhenAnswered();
  co_await loading;
  if (!store->state()) throw TeamStoreError(TeamStoreError::Kind::NotEnrolled);
  if (!store->state()->isAdmin) throw TeamStoreError(TeamStoreError::Kind::NotAdmin);
  const QString teamId = store->state()->teamId;
  co_await store->api().unlockHistory(teamId, memberId);
}

QCoro::Task<RecoveryKey> LiveTeamBackend::regenerateRecoveryKit() { co_return co_await m_store->rewrapRecoveryKit(); }

QCoro::Task<std::optional<RecoveryKey>> LiveTeamBackend::storedRecoveryKey() {
  const auto store = m_store;
  QCoro::Task<std::optional<QString>> reading = store->readSecretWhenAnswered(QStringLiteral("team-recovery-key"));
  const std::optional<QString> text = co_await reading;
  if (!text) co_return std::nullopt;
  try {
    co_return RecoveryKey::fromText(*text);
  } catch (const std::exception&) {
    co_return std::nullopt;  // an unreadable kit counts as none
  }
}

QCoro::Task<bool> LiveTeamBackend::leave() {
  const std::shared_ptr<TeamSyncCoordinator> coordinator = m_coordinator;
  if (!coordinator) co_return co_await m_store->leaveTeam();
  const bool alreadyGone = co_await coordinator->leave();
  TeamLibraryModel::shared().clearTeam();
  co_return alreadyGone;
}

QCoro::Task<void> LiveTeamBackend::removeTeamFromThisMac() {
  const auto store = m_store;
  co_await store->membershipGate().enter();
  MembershipGate::Held held(store->membershipGate());
  QCoro::Task<void> loading = store->loadWhenAnswered();
  co_await loading;
  if (const auto state = store->state()) {
    const QString teamId = state->teamId;
    const QString deviceId = state->deviceId;
    try {
      co_await store->api().removeDevice(teamId, deviceId);
    } catch (const std::exception&) {
      // The service may be gone or refuse; this computer forgets the team all the same.
    }
  }
  QCoro::Task<void> wiping = store->wipeLocalTeamWhenAnswered();
  co_await wiping;
}

}  // namespace brevio
