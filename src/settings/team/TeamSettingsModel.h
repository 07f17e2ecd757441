#pragma once

#include "settings/team/TeamSettingsBackend.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

// What an action says while no team service is named; the field's own
// caption says what the service is for.
inline constexpr char kTeamServiceNeeded[] = "Enter your team service's address under Team service first.";

// The state behind the Team tab: which of six situations this computer is
// in with respect to a shared team, what the tab shows for it, and the
// tab's actions, one at a time. Every key, file and service step goes
// through the backend. Main thread only; `changed` tells the views.
class TeamSettingsModel : public QObject {
  Q_OBJECT

 public:
  struct Joined {
    TeamOverview overview;
    QList<TeamDevice> devices;
    bool isAdmin = false;
    bool recoveryWrapStale = false;
    QStringList unpinnedDevices;
    qint64 unrotatedLegacyNotes = 0;
    bool operator==(const Joined&) const = default;
  };
  struct Stage {
    enum class Kind { PendingSelf, Joined, Loading, NoTeam, Revoked, StalePersonal, OtherService };
    Kind kind = Kind::Loading;
    bool ownComputer = false;     // PendingSelf: another computer of this person lets it in
    std::optional<Joined> joined;  // Joined
    QString teamService;           // OtherService: the address the team is with
    bool operator==(const Stage&) const = default;
  };
  struct Busy {
    enum class Kind { Approving, Revoking, Unlocking, Creating, Joining, Inviting, Reloading, RegeneratingKit, Leaving };
    Kind kind;
    QString deviceId;  // Approving, Revoking, Unlocking
    bool operator==(const Busy&) const = default;
  };
  enum class Slot { Create, Join, Invite, Members, Leave, General };
  struct Failure {
    Slot slot;
    QString line;
    bool operator==(const Failure&) const = default;
  };
  enum class CreateStep { Name, You, Kit };

  explicit TeamSettingsModel(std::shared_ptr<TeamSettingsBackend> backend, QObject* parent = nullptr);

  const Stage& stage() const { return m_stage; }
  const std::optional<QString>& pendingTeamName() const { return m_pendingTeamName; }
  const std::optional<Busy>& busy() const { return m_busy; }
  const std::optional<Failure>& failure() const { return m_failure; }
  const QString& newTeamName() const { return m_newTeamName; }
  const QString& inviteField() const { return m_inviteField; }
  const std::optional<CreateStep>& createStep() const { return m_createStep; }
  const QString& memberName() const { return m_memberName; }
  const std::optional<QString>& invitedName() const { return m_invitedName; }
  bool invitedOwnComputer() const { return m_invitedOwnComputer; }
  const QString& joinName() const { return m_joinName; }
  const std::optional<TeamSyncSnapshot>& sync() const { return m_sync; }
  const std::optional<InviteToken>& invite() const { return m_invite; }
  const std::optional<InviteToken>& deviceInvite() const { return m_deviceInvite; }
  const std::optional<RecoveryKitInfo>& kit() const { return m_kit; }
  bool recoveryKitConfirmed() const { return m_recoveryKitConfirmed; }

  void setNewTeamName(const QString& text) { assign(m_newTeamName, text); }
  void setInviteField(const QString& text) { assign(m_inviteField, text); }
  void setMemberName(const QString& text) { assign(m_memberName, text); }
  void setJoinName(const QString& text) { assign(m_joinName, text); }
  // Opening the create flow needs a team service; without one the user is
  // told how to name it instead.
  void setCreateStep(std::optional<CreateStep> step);
  void clearFailure() { setFailure(std::nullopt); }
  // The team service's address changed: the next load and every action go
  // through the backend for the new one (none while no address is set).
  void setBackend(std::shared_ptr<TeamSettingsBackend> backend);

  QCoro::Task<void> load();
  QCoro::Task<void> refreshQuietly();
  QCoro::Task<void> reload();
  QCoro::Task<Stage> pendingStage();

  std::optional<QString> failureLine(Slot slot) const;
  bool isOtherMember(const TeamDevice& device) const;
  QString displayName(const TeamDevice& device) const;
  std::optional<QString> recoveryKitNotice(const Joined& joined) const;

  // Actions; each does nothing while another runs.
  QCoro::Task<void> createTeam();
  QCoro::Task<void> join();
  QCoro::Task<void> mintInvite(bool ownComputer);
  QCoro::Task<void> approve(TeamDevice device);
  QCoro::Task<void> remove(TeamDevice device);
  QCoro::Task<void> unlockHistory(TeamDevice device);
  QCoro::Task<bool> regenerateKit();
  void confirmRecoveryKit();
  QCoro::Task<void> leaveTeam();
  QCoro::Task<void> clearTeamFromThisMac();

  // The create flow's moves.
  QCoro::Task<void> advanceCreateStep();
  void backCreateStep();
  void closeCreateFlow();
  void finishCreateFlow();
  // Closes the create flow without the kit saved: the kit stays held, so the
  // joined page offers to show it, and it counts as not saved (the stored
  // record is left as it is).
  void skipRecoveryKit();
  // Lets go of the last invite of one kind once its sheet is gone.
  void dropInvite(bool ownComputer);
  QCoro::Task<void> previewInvite();

 signals:
  void changed();

 private:
  template <typename T>
  void assign(T& field, const T& value) {
    if (field == value) return;
    field = value;
    emit changed();
  }
  void setStage(Stage stage);
  void setFailure(std::optional<Failure> failure);
  void setBusy(std::optional<Busy> busy) { assign(m_busy, busy); }
  void failWith(Slot slot, const std::exception_ptr& error);
  // False, with the sentence that says how to set one up, without a backend.
  bool requireService();
  void handleLoadError(const std::exception_ptr& error, bool& goPending);
  QCoro::Task<void> showPending();
  // Runs one backend call in the common frame; false when it failed (the
  // failure line is set) or could not start.
  bool startAction(Busy busy);
  QCoro::Task<void> memberAction(Busy busy, std::function<QCoro::Task<void>()> call);

  std::shared_ptr<TeamSettingsBackend> m_backend;
  Stage m_stage;
  std::optional<QString> m_pendingTeamName;
  std::optional<Busy> m_busy;
  std::optional<Failure> m_failure;
  QString m_newTeamName;
  QString m_inviteField;
  std::optional<CreateStep> m_createStep;
  QString m_memberName;
  std::optional<QString> m_invitedName;
  bool m_invitedOwnComputer = false;
  QString m_joinName;
  std::optional<TeamSyncSnapshot> m_sync;
  std::optional<InviteToken> m_invite;
  std::optional<InviteToken> m_deviceInvite;
  // A kit skipped in another window (or before a relaunch) is read back from
  // the keyring once per team while it is not saved.
  QCoro::Task<void> takeUnsavedKit(Joined joined);
  QString m_kitLookedUpFor;
  std::optional<RecoveryKitInfo> m_kit;
  bool m_recoveryKitConfirmed = false;
};

}  // namespace brevio
