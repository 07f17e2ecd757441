#include "settings/team/TeamSettingsModel.h"

#include "platform/core/UserDefaults.h"
#include "settings/SettingsValues.h"
#include "settings/UserName.h"
#include "team/DeviceNames.h"
#include "team/TeamFailures.h"
#include "team/TeamFailureMessage.h"
#include "team/TeamInviteLink.h"

#include <QLocale>

#include <pwd.h>
#include <unistd.h>

namespace brevio {

namespace {

// The name the person gave in Settings › Notes, else their full name from
// the account database; empty when there is neither, so the person types it.
QString suggestedName() {
  if (const QString given = storedUserName(); !given.isEmpty()) return given;
  const passwd* entry = getpwuid(getuid());
  if (!entry) return {};
  return accountFullName(QString::fromLocal8Bit(entry->pw_gecos ? entry->pw_gecos : ""),
                         QString::fromLocal8Bit(entry->pw_name ? entry->pw_name : ""));
}

void storeKitConfirmed(const QString& teamId, bool confirmed) {
  if (teamId.isEmpty()) return;
  UserDefaults::standard().set(QStringLiteral("recoveryKitConfirmed.") + teamId, confirmed);
}

QString kitCreatedKey(const QString& teamId) { return QStringLiteral("recoveryKitCreated.") + teamId; }

// When the kit was made is no secret; the kit itself stays in the keyring.
void storeKitCreated(const QString& teamId, const QDateTime& created) {
  if (teamId.isEmpty()) return;
  UserDefaults::standard().set(kitCreatedKey(teamId), created);
}

}  // namespace

TeamSettingsModel::TeamSettingsModel(std::shared_ptr<TeamSettingsBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend)), m_memberName(suggestedName()), m_joinName(suggestedName()) {}

void TeamSettingsModel::setBackend(std::shared_ptr<TeamSettingsBackend> backend) {
  if (backend == m_backend) return;
  m_backend = std::move(backend);
  setFailure(std::nullopt);
}

void TeamSettingsModel::setStage(Stage stage) {
  m_stage = std::move(stage);
  emit changed();
}

void TeamSettingsModel::setFailure(std::optional<Failure> failure) {
  m_failure = std::move(failure);
  emit changed();
}

void TeamSettingsModel::failWith(Slot slot, const std::exception_ptr& error) {
  setFailure(Failure{slot, teamFailureMessage(error)});
}

// Steps 3 to 6 of a load fail here: a missing team key shows the waiting
// stage, a refusal the revoked one, anything else a line.
void TeamSettingsModel::handleLoadError(const std::exception_ptr& error, bool& goPending) {
  if (isError(error, TeamStoreError::Kind::NoTeamKeyYet)) {
    goPending = true;
  } else if (isError(error, TeamSyncError::Kind::Unauthorized)) {
    setStage(Stage{Stage::Kind::Revoked, false, std::nullopt});
    setFailure(std::nullopt);
  } else {
    failWith(Slot::General, error);
  }
}

QCoro::Task<void> TeamSettingsModel::showPending() {
  QPointer<TeamSettingsModel> alive(this);
  const auto backend = m_backend;
  std::optional<QString> name;
  try {
    const TeamOverview overview = co_await backend->overview();
    name = overview.name;
  } catch (const std::exception&) {
    // The name is a nicety; the waiting stage shows without it.
  }
  if (!alive) co_return;
  assign(m_pendingTeamName, name);
  const Stage pending = co_await pendingStage();
  if (alive) setStage(pending);
}

QCoro::Task<void> TeamSettingsModel::load() {
  QPointer<TeamSettingsModel> alive(this);
  const auto backend = m_backend;
  if (!backend) {
    // The tab's "Team service" field says what is missing.
    setStage(Stage{Stage::Kind::NoTeam, false, std::nullopt});
    co_return;
  }
  if (backend->holdsEarlierPersonalSync()) {
    setStage(Stage{Stage::Kind::StalePersonal, false, std::nullopt});
    co_return;
  }
  std::exception_ptr failure;
  bool goPending = false;
  std::optional<TeamState> state;
  try {
    state = co_await backend->loadState();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (!failure && !state) {
    setStage(Stage{Stage::Kind::NoTeam, false, std::nullopt});
    co_return;
  }
  if (!failure) {
    if (const std::optional<QString> elsewhere = backend->enrolledElsewhere()) {
      setStage(Stage{Stage::Kind::OtherService, false, std::nullopt, *elsewhere});
      setFailure(std::nullopt);
      co_return;
    }
  }
  if (!failure && state->pending) {
    std::exception_ptr refresh;
    try {
      co_await backend->refreshTeamKey();
    } catch (...) {
      refresh = std::current_exception();
    }
    if (!alive) co_return;
    if (refresh) {
      if (isError(refresh, TeamSyncError::Kind::Unauthorized)) {
        setStage(Stage{Stage::Kind::Revoked, false, std::nullopt});
        setFailure(std::nullopt);
        co_return;
      }
      co_await showPending();
      if (alive && !isError(refresh, TeamStoreError::Kind::NoTeamKeyYet)) failWith(Slot::General, refresh);
      co_return;
    }
    try {
      state = co_await backend->loadState();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!alive) co_return;
    if (!failure && !state) {
      setStage(Stage{Stage::Kind::NoTeam, false, std::nullopt});
      co_return;
    }
  }
  Joined joined;
  if (!failure) {
    try {
      joined.overview = co_await backend->overview();
      joined.devices = co_await backend->devices();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (!alive) co_return;
  if (failure) {
    handleLoadError(failure, goPending);
    if (goPending) co_await showPending();
    co_return;
  }
  joined.isAdmin = state->isAdmin;
  joined.recoveryWrapStale = state->recoveryWrapStale;
  joined.unpinnedDevices = state->unpinnedDevices;
  joined.unrotatedLegacyNotes = state->unrotatedLegacyNotes;
  const QString teamId = joined.overview.teamId;
  setStage(Stage{Stage::Kind::Joined, false, joined});
  assign(m_recoveryKitConfirmed, brevio::recoveryKitConfirmed(teamId));
  co_await takeUnsavedKit(joined);
  if (!alive) co_return;
  const TeamSyncSnapshot snapshot = co_await backend->syncSnapshot();
  if (!alive) co_return;
  assign(m_sync, std::optional<TeamSyncSnapshot>(snapshot));
  setFailure(std::nullopt);
}

QCoro::Task<void> TeamSettingsModel::takeUnsavedKit(Joined joined) {
  const QString teamId = joined.overview.teamId;
  if (m_kit || m_recoveryKitConfirmed || !joined.isAdmin || teamId.isEmpty() || m_kitLookedUpFor == teamId) co_return;
  // A kit that no longer opens the team's recovery copy is replaced, not shown.
  if (joined.overview.recoveryKitOutdated || joined.overview.recoveryUsed || joined.recoveryWrapStale) co_return;
  m_kitLookedUpFor = teamId;
  QPointer<TeamSettingsModel> alive(this);
  const auto backend = m_backend;
  const std::optional<RecoveryKey> key = co_await backend->storedRecoveryKey();
  if (!alive || !key || m_kit || m_recoveryKitConfirmed) co_return;
  const std::optional<QDateTime> created = UserDefaults::standard().date(kitCreatedKey(teamId));
  assign(m_kit, std::optional<RecoveryKitInfo>(RecoveryKitInfo{joined.overview.name.value_or(QString()), teamId,
                                                                key->text(),
                                                                created.value_or(QDateTime::currentDateTime())}));
}

QCoro::Task<void> TeamSettingsModel::refreshQuietly() {
  if (m_busy) co_return;
  QPointer<TeamSettingsModel> alive(this);
  const std::optional<Failure> kept = m_failure;
  co_await load();
  if (alive && !m_failure && kept) setFailure(kept);
}

QCoro::Task<void> TeamSettingsModel::reload() {
  if (m_busy && m_busy->kind != Busy::Kind::Reloading) co_return;
  QPointer<TeamSettingsModel> alive(this);
  setBusy(Busy{Busy::Kind::Reloading, {}});
  co_await load();
  if (alive) setBusy(std::nullopt);
}

QCoro::Task<TeamSettingsModel::Stage> TeamSettingsModel::pendingStage() {
  const auto backend = m_backend;
  QList<TeamDevice> devices;
  try {
    if (backend) devices = co_await backend->devices();
  } catch (const std::exception&) {
    // Unreadable: nobody is known to let this computer in.
  }
  std::optional<QString> ownMember;
  for (const TeamDevice& device : devices) {
    if (device.isSelf) {
      ownMember = device.memberOf;
      break;
    }
  }
  const bool ownComputer = ownMember && std::any_of(devices.cbegin(), devices.cend(), [&ownMember](const TeamDevice& d) {
                             return !d.isSelf && !d.pending && d.memberOf == *ownMember;
                           });
  co_return Stage{Stage::Kind::PendingSelf, ownComputer, std::nullopt};
}

std::optional<QString> TeamSettingsModel::failureLine(Slot slot) const {
  if (m_failure && m_failure->slot == slot) return m_failure->line;
  return std::nullopt;
}

bool TeamSettingsModel::isOtherMember(const TeamDevice& device) const {
  if (m_stage.kind != Stage::Kind::Joined || !m_stage.joined) return false;
  for (const TeamDevice& candidate : m_stage.joined->devices)
    if (candidate.isSelf) return device.memberOf != candidate.memberOf;
  return true;
}

QString TeamSettingsModel::displayName(const TeamDevice& device) const {
  if (!isOtherMember(device)) return device.name;
  if (m_stage.kind == Stage::Kind::Joined && m_stage.joined) {
    QList<TeamDevice> sameMember;
    for (const TeamDevice& candidate : m_stage.joined->devices)
      if (candidate.memberOf == device.memberOf) sameMember.append(candidate);
    sameMember.append(device);
    for (const TeamDevice& candidate : sameMember)
      if (candidate.memberName && !candidate.memberName->isEmpty()) return *candidate.memberName;
  }
  // What another computer calls itself is its claim: shown as one clean line.
  const QString cleaned = cleanedDeviceName(device.name);
  return cleaned.isEmpty() ? device.name : cleaned;
}

std::optional<QString> TeamSettingsModel::recoveryKitNotice(const Joined& joined) const {
  QStringList sentences;
  const TeamOverview& overview = joined.overview;
  if (overview.recoveryUsed) {
    const QString when = overview.recoveryUsedAt
                             ? QStringLiteral("on ") + QLocale().toString(overview.recoveryUsedAt->toLocalTime().date(),
                                                                          QLocale::LongFormat)
                             : QStringLiteral("at some point");
    sentences.append(QStringLiteral("The Recovery Kit was used ") + when +
                     QStringLiteral(", and the sheet that was used still opens this team."));
  }
  if (overview.recoveryKitOutdated)
    sentences.append(QStringLiteral("This kit no longer opens the team."));
  else if (joined.recoveryWrapStale)
    sentences.append(QStringLiteral(
        "Another computer changed this team's keys or replaced its kit, so the copy here no longer opens the team."));
  if (sentences.isEmpty()) return std::nullopt;
  sentences.append(joined.isAdmin ? QStringLiteral("Create a new one and save it, and the old sheet stops working.")
                                  : QStringLiteral("An admin of this team has to create a new one."));
  if (overview.recoveryUsed)
    sentences.append(QStringLiteral("It removes no computer — the Devices list above this section is every computer in "
                                    "this team."));
  return sentences.join(QLatin1Char(' '));
}

bool TeamSettingsModel::requireService() {
  if (m_backend) return true;
  setFailure(Failure{Slot::General, QString::fromLatin1(kTeamServiceNeeded)});
  return false;
}

void TeamSettingsModel::setCreateStep(std::optional<CreateStep> step) {
  if (step && !requireService()) return;
  assign(m_createStep, step);
}

bool TeamSettingsModel::startAction(Busy busy) {
  if (!requireService() || m_busy) return false;
  setBusy(busy);
  setFailure(std::nullopt);
  return true;
}

QCoro::Task<void> TeamSettingsModel::createTeam() {
  if (!startAction(Busy{Busy::Kind::Creating, {}})) co_return;
  QPointer<TeamSettingsModel> alive(this);
  const auto backend = m_backend;
  const QString name = m_newTeamName.trimmed();
  const QString member = m_memberName.trimmed();
  std::exception_ptr failure;
  std::optional<RecoveryKey> key;
  try {
    key = co_await backend->createTeam(name, member);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure) {
    failWith(Slot::Create, failure);
    setBusy(std::nullopt);
    co_return;
  }
  QString teamId;
  try {
    const auto state = co_await backend->loadState();
    if (state) teamId = state->teamId;
  } catch (const std::exception&) {
    // The kit still shows; its team id stays empty.
  }
  if (!alive) co_return;
  const QDateTime created = QDateTime::currentDateTime();
  storeKitCreated(teamId, created);
  assign(m_kit, std::optional<RecoveryKitInfo>(RecoveryKitInfo{name, teamId, key->text(), created}));
  assign(m_createStep, std::optional<CreateStep>(CreateStep::Kit));
  setBusy(std::nullopt);
  co_await load();
}

void TeamSettingsModel::confirmRecoveryKit() {
  if (m_stage.kind == Stage::Kind::Joined && m_stage.joined) storeKitConfirmed(m_stage.joined->overview.teamId, true);
  assign(m_recoveryKitConfirmed, true);
  assign(m_kit, std::optional<RecoveryKitInfo>());
}

QCoro::Task<void> TeamSettingsModel::join() {
  if (!requireService() || m_busy) co_return;
  const auto parsed = parseInviteInput(m_inviteField);
  if (!parsed) {
    setFailure(Failure{Slot::Join, m_inviteField.trimmed().isEmpty()
                                       ? QStringLiteral("Paste the invite you were sent.")
                                       : QStringLiteral("That isn't an invite link or code. Copy it again from the message.")});
    co_return;
  }
  QPointer<TeamSettingsModel> alive(this);
  const auto backend = m_backend;
  setBusy(Busy{Busy::Kind::Joining, {}});
  setFailure(std::nullopt);
  std::exception_ptr failure;
  try {
    co_await backend->join(parsed->token, parsed->secret, m_joinName);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure) {
    failWith(Slot::Join, failure);
    setBusy(std::nullopt);
    co_return;
  }
  assign(m_inviteField, QString());
  const Stage pending = co_await pendingStage();
  if (!alive) co_return;
  setStage(pending);
  setBusy(std::nullopt);
}

QCoro::Task<void> TeamSettingsModel::mintInvite(bool ownComputer) {
  if (!startAction(Busy{Busy::Kind::Inviting, {}})) co_return;
  QPointer<TeamSettingsModel> alive(this);
  const auto backend = m_backend;
  std::exception_ptr failure;
  std::optional<InviteToken> minted;
  try {
    minted = co_await backend->createInvite(ownComputer);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure)
    failWith(Slot::Invite, failure);
  else
    assign(ownComputer ? m_deviceInvite : m_invite, minted);
  setBusy(std::nullopt);
}

// The frame of the member actions: one backend call, then a reload, or
// the line in the members' slot.
QCoro::Task<void> TeamSettingsModel::memberAction(Busy busy, std::function<QCoro::Task<void>()> call) {
  if (!startAction(busy)) co_return;
  QPointer<TeamSettingsModel> alive(this);
  std::exception_ptr failure;
  try {
    co_await call();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure) {
    failWith(Slot::Members, failure);
  } else {
    co_await load();
    if (!alive) co_return;
  }
  setBusy(std::nullopt);
}

QCoro::Task<void> TeamSettingsModel::approve(TeamDevice device) {
  const auto backend = m_backend;
  const QString deviceId = device.deviceId;
  std::function<QCoro::Task<void>()> call = [backend, deviceId] { return backend->approve(deviceId); };
  // A local: this compiler miscompiles braced temporaries in a co_await.
  const Busy busy{Busy::Kind::Approving, deviceId};
  co_await memberAction(busy, call);
}

QCoro::Task<void> TeamSettingsModel::remove(TeamDevice device) {
  const auto backend = m_backend;
  const bool wholeMember = isOtherMember(device);
  std::function<QCoro::Task<void>()> call = [backend, wholeMember, device] {
    return wholeMember ? backend->removeMember(device.memberOf) : backend->removeDevice(device.deviceId);
  };
  // A local: this compiler miscompiles braced temporaries in a co_await.
  const Busy busy{Busy::Kind::Revoking, device.deviceId};
  co_await memberAction(busy, call);
}

QCoro::Task<void> TeamSettingsModel::unlockHistory(TeamDevice device) {
  const auto backend = m_backend;
  const QString memberId = device.memberOf;
  std::function<QCoro::Task<void>()> call = [backend, memberId] { return backend->unlockHistory(memberId); };
  // A local: this compiler miscompiles braced temporaries in a co_await.
  const Busy busy{Busy::Kind::Unlocking, device.deviceId};
  co_await memberAction(busy, call);
}

QCoro::Task<bool> TeamSettingsModel::regenerateKit() {
  if (!m_backend || m_busy || m_stage.kind != Stage::Kind::Joined || !m_stage.joined) co_return false;
  QPointer<TeamSettingsModel> alive(this);
  const auto backend = m_backend;
  const Joined kept = *m_stage.joined;
  setBusy(Busy{Busy::Kind::RegeneratingKit, {}});
  std::exception_ptr failure;
  std::optional<RecoveryKey> key;
  try {
    key = co_await backend->regenerateRecoveryKit();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return false;
  if (failure) {
    failWith(Slot::General, failure);
    setBusy(std::nullopt);
    co_return false;
  }
  const QString teamId = kept.overview.teamId;
  const QDateTime created = QDateTime::currentDateTime();
  storeKitCreated(teamId, created);
  assign(m_kit, std::optional<RecoveryKitInfo>(RecoveryKitInfo{kept.overview.name.value_or(QString()), teamId,
                                                                key->text(), created}));
  storeKitConfirmed(teamId, false);
  assign(m_recoveryKitConfirmed, false);
  setFailure(std::nullopt);
  co_await load();
  if (!alive) co_return true;
  setBusy(std::nullopt);
  co_return true;
}

QCoro::Task<void> TeamSettingsModel::leaveTeam() {
  if (!startAction(Busy{Busy::Kind::Leaving, {}})) co_return;
  QPointer<TeamSettingsModel> alive(this);
  const auto backend = m_backend;
  const bool wasRevoked = m_stage.kind == Stage::Kind::Revoked;
  std::exception_ptr failure;
  bool alreadyGone = false;
  try {
    alreadyGone = co_await backend->leave();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure) {
    failWith(Slot::Leave, failure);
  } else {
    setStage(Stage{Stage::Kind::NoTeam, false, std::nullopt});
    if (alreadyGone && !wasRevoked)
      setFailure(Failure{Slot::General, QStringLiteral("This computer was already removed from the team.")});
  }
  setBusy(std::nullopt);
}

QCoro::Task<void> TeamSettingsModel::clearTeamFromThisMac() {
  if (!startAction(Busy{Busy::Kind::Leaving, {}})) co_return;
  QPointer<TeamSettingsModel> alive(this);
  const auto backend = m_backend;
  std::exception_ptr failure;
  try {
    co_await backend->removeTeamFromThisMac();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure)
    failWith(Slot::Leave, failure);
  else
    setStage(Stage{Stage::Kind::NoTeam, false, std::nullopt});
  setBusy(std::nullopt);
}

QCoro::Task<void> TeamSettingsModel::advanceCreateStep() {
  if (m_createStep == CreateStep::Name) {
    if (m_newTeamName.trimmed().isEmpty()) {
      setFailure(Failure{Slot::Create, QStringLiteral("Give the team a name first.")});
      co_return;
    }
    setFailure(std::nullopt);
    assign(m_createStep, std::optional<CreateStep>(CreateStep::You));
  } else if (m_createStep == CreateStep::You) {
    if (m_memberName.trimmed().isEmpty()) {
      setFailure(Failure{Slot::Create, QStringLiteral("Your teammates need a name to go by.")});
      co_return;
    }
    setFailure(std::nullopt);
    co_await createTeam();
  }
}

void TeamSettingsModel::backCreateStep() {
  setFailure(std::nullopt);
  if (m_createStep == CreateStep::You) assign(m_createStep, std::optional<CreateStep>(CreateStep::Name));
}

void TeamSettingsModel::closeCreateFlow() {
  setFailure(std::nullopt);
  assign(m_createStep, std::optional<CreateStep>());
}

void TeamSettingsModel::finishCreateFlow() {
  confirmRecoveryKit();
  assign(m_createStep, std::optional<CreateStep>());
}

void TeamSettingsModel::skipRecoveryKit() {
  assign(m_recoveryKitConfirmed, false);
  assign(m_createStep, std::optional<CreateStep>());
}

void TeamSettingsModel::dropInvite(bool ownComputer) {
  assign(ownComputer ? m_deviceInvite : m_invite, std::optional<InviteToken>());
}

QCoro::Task<void> TeamSettingsModel::previewInvite() {
  assign(m_invitedName, std::optional<QString>());
  assign(m_invitedOwnComputer, false);
  const auto parsed = parseInviteInput(m_inviteField);
  if (!m_backend || !parsed) co_return;
  QPointer<TeamSettingsModel> alive(this);
  const auto backend = m_backend;
  std::optional<TeamStore::InvitePreview> preview;
  try {
    preview = co_await backend->previewInvite(parsed->token, parsed->secret);
  } catch (const std::exception&) {
    // The preview is only a hint; joining says what is wrong.
  }
  if (!alive || !preview) co_return;
  assign(m_invitedName, preview->teamName);
  assign(m_invitedOwnComputer, preview->deviceInvite);
}

}  // namespace brevio
