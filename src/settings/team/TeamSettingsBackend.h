#pragma once

#include "team/HeldInvites.h"
#include "team/RecoveryKey.h"
#include "team/TeamDevice.h"
#include "team/TeamState.h"
#include "team/TeamStore.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace brevio {

// What the Team tab shows about the team as a whole.
struct TeamOverview {
  QString teamId;  // empty when no state was found
  std::optional<QString> name;
  bool recoveryUsed = false;
  std::optional<QDateTime> recoveryUsedAt;
  bool recoveryKitOutdated = false;
  bool operator==(const TeamOverview&) const = default;
};

struct TeamSyncSnapshot {
  enum class Outcome { Ok, Failed, FinishingSetup };
  bool isSyncing = false;
  std::optional<QDateTime> lastSyncAt;
  Outcome outcome = Outcome::Ok;
  QString failedText;  // with Outcome::Failed
  qint64 queueDepth = 0;
  qint64 conflictCount = 0;
  qint64 conflictBlockedCount = 0;
  bool operator==(const TeamSyncSnapshot&) const = default;
};

// The Team tab's way to the team store: every key, file and service step
// goes through here. Errors are the store's and the service's own.
class TeamSettingsBackend {
 public:
  virtual ~TeamSettingsBackend() = default;

  // The team slot still holds an earlier version's personal sync.
  virtual bool holdsEarlierPersonalSync() const = 0;
  virtual QCoro::Task<std::optional<TeamState>> loadState() = 0;
  // After loadState: the service the team is with, when the address set
  // now names another one.
  virtual std::optional<QString> enrolledElsewhere() const { return std::nullopt; }
  virtual QCoro::Task<void> refreshTeamKey() = 0;
  virtual QCoro::Task<TeamOverview> overview() = 0;
  virtual QCoro::Task<QList<TeamDevice>> devices() = 0;
  virtual QCoro::Task<TeamSyncSnapshot> syncSnapshot() = 0;  // never throws
  virtual QCoro::Task<RecoveryKey> createTeam(QString name, QString memberName) = 0;
  virtual QCoro::Task<void> join(QString token, std::optional<QString> secret, QString memberName) = 0;
  virtual QCoro::Task<InviteToken> createInvite(bool ownComputer) = 0;
  virtual QCoro::Task<TeamStore::InvitePreview> previewInvite(QString token, std::optional<QString> secret) = 0;
  virtual QCoro::Task<void> approve(QString deviceId) = 0;
  virtual QCoro::Task<void> removeDevice(QString deviceId) = 0;
  virtual QCoro::Task<void> removeMember(QString memberId) = 0;
  virtual QCoro::Task<void> unlockHistory(QString memberId) = 0;
  virtual QCoro::Task<RecoveryKey> regenerateRecoveryKit() = 0;
  // The Recovery Kit this computer keeps in the keyring since it made the
  // team or its newest kit; none when there is none or it cannot be read.
  virtual QCoro::Task<std::optional<RecoveryKey>> storedRecoveryKey() { co_return std::nullopt; }
  // True when the service had already let this computer go.
  virtual QCoro::Task<bool> leave() = 0;
  virtual QCoro::Task<void> removeTeamFromThisMac() = 0;
};

}  // namespace brevio
