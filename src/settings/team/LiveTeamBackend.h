#pragma once

#include "settings/team/TeamSettingsBackend.h"
#include "team/TeamSyncCoordinator.h"

#include <memory>

namespace brevio {


// The Team tab's backend over this computer's team store and its sync
// coordinator (which leaves, so a leave never overlaps a sync pass).
class LiveTeamBackend final : public TeamSettingsBackend {
 public:
  LiveTeamBackend(std::shared_ptr<TeamStore> store, std::shared_ptr<TeamSyncCoordinator> coordinator = {});

  // The name a new device goes by: the pretty host name when one is set,
  // else the host name. Read each time.
  static QString thisComputerName();

  bool holdsEarlierPersonalSync() const override;
  QCoro::Task<std::optional<TeamState>> loadState() override;
  std::optional<QString> enrolledElsewhere() const override;
  QCoro::Task<void> refreshTeamKey() override;
  QCoro::Task<TeamOverview> overview() override;
  QCoro::Task<QList<TeamDevice>> devices() override;
  QCoro::Task<TeamSyncSnapshot> syncSnapshot() override;
  QCoro::Task<RecoveryKey> createTeam(QString name, QString memberName) override;
  QCoro::Task<void> join(QString token, std::optional<QString> secret, QString memberName) override;
  QCoro::Task<InviteToken> createInvite(bool ownComputer) override;
  QCoro::Task<TeamStore::InvitePreview> previewInvite(QString token, std::optional<QString> secret) override;
  QCoro::Task<void> approve(QString deviceId) override;
  QCoro::Task<void> removeDevice(QString deviceId) override;
  QCoro::Task<void> removeMember(QString memberId) override;
  QCoro::Task<void> unlockHistory(QString memberId) override;
  QCoro::Task<RecoveryKey> regenerateRecoveryKit() override;
  QCoro::Task<std::optional<RecoveryKey>> storedRecoveryKey() override;
  QCoro::Task<bool> leave() override;
  QCoro::Task<void> removeTeamFromThisMac() override;

 private:
  std::shared_ptr<TeamStore> m_store;
  std::shared_ptr<TeamSyncCoordinator> m_coordinator;
};

// What the Team tab shows of the coordinator's status: waiting for the team
// key is "finishing setup", a line for the user is a failure.
TeamSyncSnapshot syncSnapshotOf(const TeamSyncCoordinator::Status& status);

}  // namespace brevio
