// The team store's removals: an admin takes a device or a member out of the
// team, a computer leaves it, and the local wipe erases every trace of it.
#include "team/TeamStore.h"

#include "platform/core/SecretStore.h"
#include "team/TeamStoreLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace brevio {

namespace {

bool saysGone(const TeamSyncError& error) {
  return error.kind() == TeamSyncError::Kind::NotFound || error.kind() == TeamSyncError::Kind::Unauthorized;
}

}  // namespace

QCoro::Task<void> TeamStore::removeDevice(QString deviceId) {
  const auto self = shared_from_this();
  co_await m_membershipGate.enter();
  MembershipGate::Held held(m_membershipGate);
  const TeamKey key = co_await refreshTeamKey();
  const QString teamId = requireState().teamId;
  // Built before the awaits: this compiler miscompiles braced temporaries
  // and lambdas inside a co_await expression.
  const QStringList ids{deviceId};
  std::function<bool(const DeviceRecord&)> isRemoved = [deviceId](const DeviceRecord& record) {
    return record.deviceId == deviceId;
  };
  std::function<bool(const HeldInvite&, const QList<DeviceRecord>&)> alsoSpend =
      [](const HeldInvite&, const QList<DeviceRecord>& removed) { return removed.isEmpty(); };
  const SpentTokens spent = co_await refuseRemovedDevices(teamId, ids, isRemoved, alsoSpend);
  co_await m_api->removeDevice(teamId, deviceId);
  std::function<void(KeyTable&)> unpin = [deviceId](KeyTable& table) { table.devices.remove(deviceId); };
  const qint64 epoch = requireState().epoch;
  co_await updateKeyTable(key, epoch, unpin);
  co_await rekey();
  QCoro::Task<void> releasing = removeHeldInvitesWhenAnswered(spent);
  co_await releasing;
}

QCoro::Task<void> TeamStore::removeMember(QString memberId) {
  const auto self = shared_from_this();
  co_await m_membershipGate.enter();
  MembershipGate::Held held(m_membershipGate);
  const TeamKey key = co_await refreshTeamKey();
  const QString teamId = requireState().teamId;
  const QStringList none;
  std::function<bool(const DeviceRecord&)> isRemoved = [memberId](const DeviceRecord& record) {
    return record.memberOf == memberId;
  };
  std::function<bool(const HeldInvite&, const QList<DeviceRecord>&)> alsoSpend =
      [](const HeldInvite& invite, const QList<DeviceRecord>&) { return invite.purpose == InvitePurpose::Teammate; };
  const SpentTokens spent = co_await refuseRemovedDevices(teamId, none, isRemoved, alsoSpend);
  const RemoveMemberResponse answer = co_await m_api->removeMember(teamId, memberId);
  const QStringList revoked = answer.revoked;
  std::function<void(KeyTable&)> unpin = [revoked](KeyTable& table) {
    for (const QString& id : revoked) table.devices.remove(id);
  };
  const qint64 epoch = requireState().epoch;
  co_await updateKeyTable(key, epoch, unpin);
  co_await rekey();
  QCoro::Task<void> releasing = removeHeldInvitesWhenAnswered(spent);
  co_await releasing;
}

// A "not found" or "unauthorized" answer may be a passing fault or a wrong
// address; the keys are wiped only when a second, independent read also
// shows that the service no longer keeps this device.
QCoro::Task<bool> TeamStore::confirmLetGo(QString teamId, QString deviceId) {
  const auto self = shared_from_this();
  try {
    const QList<DeviceRecord> records = co_await m_api->devices(teamId);
    co_return std::none_of(records.cbegin(), records.cend(),
                           [&deviceId](const DeviceRecord& record) { return record.deviceId == deviceId; });
  } catch (const TeamSyncError& error) {
    co_return saysGone(error);
  }
}

QCoro::Task<bool> TeamStore::leaveTeam() {
  const auto self = shared_from_this();
  co_await m_membershipGate.enter();
  MembershipGate::Held held(m_membershipGate);
  QCoro::Task<void> loading = loadWhenAnswered();
  co_await loading;
  const TeamState state = requireState();
  // Without a token every request is refused here, before the service is
  // asked: that says nothing about whether it still lists this computer.
  if (!m_api->hasAuthToken()) {
    qCCritical(lcTeamStore) << "cannot leave: this computer holds no token for the team service — nothing wiped";
    throw TeamStoreError::secretUnreadable(QStringLiteral("team-auth-token"));
  }
  std::optional<TeamSyncError> gone;
  try {
    if (state.pending) {
      co_await m_api->removeDevice(state.teamId, state.deviceId);
    } else {
      const QList<DeviceRecord> records = co_await m_api->devices(state.teamId);
      if (state.isAdmin) throw TeamStoreError(TeamStoreError::Kind::AdminCannotLeave);
      const auto own = std::find_if(records.cbegin(), records.cend(), [&state](const DeviceRecord& record) {
        return record.deviceId == state.deviceId;
      });
      if (own == records.cend()) throw TeamStoreError(TeamStoreError::Kind::DeviceNotFound, state.deviceId);
      const QString member = own->memberOf;
      std::optional<TeamKey> key;
      try {
        key = co_await refreshTeamKey();
      } catch (const std::exception& error) {
        // Without the key the pins cannot be taken out; the leave goes on.
        qCWarning(lcTeamStore).noquote() << "could not read the team key to unpin this member before leaving:"
                                         << error.what();
      }
      if (key && m_state) {
        QStringList ids;
        for (const DeviceRecord& record : records)
          if (record.memberOf == member) ids.append(record.deviceId);
        std::function<void(KeyTable&)> unpin = [ids](KeyTable& table) {
          for (const QString& id : ids) table.devices.remove(id);
        };
        const qint64 epoch = m_state->epoch;
        const TeamKey heldKey = *key;
        try {
          co_await updateKeyTable(heldKey, epoch, unpin);
        } catch (const std::exception& error) {
          qCCritical(lcTeamStore).noquote() << "could not unpin this member before leaving:" << error.what();
        }
      }
      co_await m_api->removeMember(state.teamId, member);
    }
  } catch (const TeamSyncError& error) {
    if (!saysGone(error)) throw;
    gone = error;
  }
  if (gone) {
    if (!co_await confirmLetGo(state.teamId, state.deviceId)) throw *gone;
    qCInfo(lcTeamStore) << "the server already let this computer go — finishing the leave on this computer";
    QCoro::Task<void> wiping = wipeLocalTeamWhenAnswered();
    co_await wiping;
    co_return true;
  }
  QCoro::Task<void> wiping = wipeLocalTeamWhenAnswered();
  co_await wiping;
  co_return false;
}

void TeamStore::deleteSlotSecrets(const TeamPaths& paths) {
  for (const QString& name : TeamPaths::secretNames()) paths.deleteSecret(name);
}

QCoro::Task<void> TeamStore::wipeLocalTeamWhenAnswered() {
  const auto self = shared_from_this();
  const TeamPaths paths = m_paths;
  QCoro::Task<bool> deleting = SecretStore::whenAnswered([paths] {
    deleteSlotSecrets(paths);
    return true;
  });
  co_await deleting;
  forgetLocalTeam();
}

void TeamStore::forgetLocalTeam() {
  std::optional<QString> failure;
  QDir folder(m_paths.root);
  if (folder.exists() && !folder.removeRecursively() && QFileInfo::exists(m_paths.root)) {
    failure = QStringLiteral("the folder %1 could not be removed").arg(m_paths.root);
    qCCritical(lcTeamStore).noquote() << "could not delete the team directory:" << *failure;
    QFile::remove(m_paths.stateFile());
  }
  m_state.reset();
  m_teamKey.reset();
  m_deviceKeyPair.reset();
  m_seenDevices.clear();
  m_secretsUnread = false;
  m_api->setAuthToken(std::nullopt);
  m_api->setTokenService(std::nullopt);
  if (failure) throw TeamStoreError(TeamStoreError::Kind::LocalCleanupFailed, *failure);
}

}  // namespace brevio
