#pragma once

#include "team/MembershipGate.h"
#include "team/RecoveryKey.h"
#include "team/StoredTeamKeys.h"
#include "team/TeamKeys.h"
#include "team/TeamPaths.h"
#include "team/TeamSealing.h"
#include "team/TeamServiceRecords.h"
#include "team/TeamState.h"
#include "team/TeamStoreError.h"
#include "team/TeamSyncAPI.h"
#include "team/TeamSyncError.h"

#include <QDateTime>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

// This computer's membership of one team slot: the state in "state.json",
// the device key pair, the current team key, and the key work on the team
// service. One store per slot in the process (live() hands out the same one),
// so no two holders of the file lose each other's writes. It lives on the
// thread that made it; its operations interleave only where they await the
// service, and every change after an await is made to the state as it
// stands then.
class TeamStore : public std::enable_shared_from_this<TeamStore> {
 public:
  // The key kept beside a newly persisted one.
  struct PreviousTeamKey {
    enum class Choice { None, CarryOver, Given };
    Choice choice = Choice::None;
    QByteArray key;
    qint64 epoch = 0;
    static PreviousTeamKey none() { return {}; }
    static PreviousTeamKey carryOver() { return {Choice::CarryOver, {}, 0}; }
    static PreviousTeamKey given(QByteArray key, qint64 epoch) { return {Choice::Given, std::move(key), epoch}; }
  };

  struct RecoveryStatus {
    bool used = false;
    std::optional<QDateTime> usedAt;
    bool verifierOutdated = false;
    bool operator==(const RecoveryStatus&) const = default;
  };

  struct KeyTableRead {
    KeyTable table;
    std::optional<QString> version;  // none while the team has no table yet
  };

  TeamStore(std::shared_ptr<TeamSyncAPI> api, TeamPaths paths);
  // The slot's store, made once per slot root for the process, with a
  // network client of `baseURL`.
  static std::shared_ptr<TeamStore> live(const QUrl& baseURL, const TeamPaths& paths);

  TeamSyncAPI& api() { return *m_api; }
  const TeamPaths& paths() const { return m_paths; }
  const std::optional<TeamState>& state() const { return m_state; }
  void setState(std::optional<TeamState> state) { m_state = std::move(state); }
  const std::optional<DeviceKeyPair>& deviceKeyPair() const { return m_deviceKeyPair; }
  const std::optional<TeamKey>& teamKey() const { return m_teamKey; }
  void setTeamKey(std::optional<TeamKey> key) { m_teamKey = std::move(key); }
  QList<DeviceRecord>& seenDevices() { return m_seenDevices; }
  // Held by every change of who belongs to the team, from its first service
  // call to its last local write.
  MembershipGate& membershipGate() { return m_membershipGate; }

  // Loads the slot once per store; never fails. A "state.json" that exists
  // but does not decode is moved aside (state.json.damaged-<time>) and logged,
  // so the next save cannot silently replace what it held.
  void loadIfNeeded();
  bool isEnrolled();
  // Writes the state atomically; nothing without a state. Throws
  // std::runtime_error when the file cannot be written.
  void saveState();
  bool persistTeamKeys(const QByteArray& key, qint64 epoch, const PreviousTeamKey& previous);
  std::optional<StoredTeamKeys> storedTeamKeys() const;

  // The device key pair, made and stored ("team-device-key") on first need.
  DeviceKeyPair ensureDeviceKeyPair();
  // The team key of the service's current epoch, fetched and opened when
  // this computer's is missing or behind.
  QCoro::Task<TeamKey> refreshTeamKey();

  QCoro::Task<RecoveryKey> rewrapRecoveryKit();
  QCoro::Task<bool> isRecoveryKeyCurrent(QByteArray recoverySecret, QString teamId);
  QCoro::Task<RecoveryStatus> recoveryStatus();

  QCoro::Task<KeyTableRead> readKeyTable(TeamKey key);
  QCoro::Task<QString> writeKeyTable(KeyTable table, TeamKey key, qint64 epoch, std::optional<QString> baseVersion);
  // Read, change, write against the version read; only a conflict is
  // retried, and the fifth conflicting write gives KeyTableContended.
  QCoro::Task<QString> updateKeyTable(TeamKey key, std::function<void(KeyTable&)> change);
  // As readKeyTable, and RekeyInProgress when only the previous key opens it.
  QCoro::Task<KeyTableRead> readKeyTableAnyKey(TeamKey key);

 private:
  TeamState& requireState();
  TeamKey heldTeamKey() const;
  std::optional<QByteArray> persistedKey(qint64 epoch) const;
  QCoro::Task<void> restoreOwnWrappedKeyRow();
  void fillTeamName(const TeamInfoResponse& info);
  QByteArray keyTableAssociatedData(const QString& version) const;

  std::shared_ptr<TeamSyncAPI> m_api;
  TeamPaths m_paths;
  std::optional<TeamState> m_state;
  std::optional<DeviceKeyPair> m_deviceKeyPair;
  std::optional<TeamKey> m_teamKey;
  bool m_loaded = false;
  QList<DeviceRecord> m_seenDevices;
  MembershipGate m_membershipGate;
};

}  // namespace brevio
