#pragma once

#include "support/AwaitTask.h"
#include "support/FakeTeamService.h"
#include "support/TestSupport.h"
#include "team/TeamStore.h"
#include "team/TeamSyncCoordinator.h"

#include <QJsonArray>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <memory>

namespace brevio::test {

// Where a home keeps its secrets: files in the slot, or the keyring
// (SecretStore::shared()) under names prefixed with the home's hint.
enum class SecretsIn { Files, Keyring };

// One computer's team slot (a peer slot in its own temporary folder, unless
// its secrets go to the keyring) with its own client of a team service that
// several homes share.
struct TeamHome {
  std::shared_ptr<FakeTeamService> service;
  TeamPaths paths;
  std::shared_ptr<TeamSyncAPI> api;
  std::shared_ptr<TeamStore> store;

  explicit TeamHome(std::shared_ptr<FakeTeamService> shared, const QString& hint = QStringLiteral("home"),
                    SecretsIn secrets = SecretsIn::Files)
      : service(std::move(shared)),
        paths{makeTempFolder(hint), secrets == SecretsIn::Files,
              secrets == SecretsIn::Files ? QString() : hint + QStringLiteral("-")},
        api(std::make_shared<TeamSyncAPI>(QUrl(QStringLiteral("https://team.example")), service)),
        store(std::make_shared<TeamStore>(api, paths)) {}

  // The same slot as a fresh process would find it.
  std::shared_ptr<TeamStore> reopened() const {
    auto freshApi = std::make_shared<TeamSyncAPI>(QUrl(QStringLiteral("https://team.example")), service);
    return std::make_shared<TeamStore>(freshApi, paths);
  }

  // Only while the slot holds a team: read after a leave or a wipe, they
  // throw rather than read what the store has freed.
  const TeamState& state() const { return store->state().value(); }
  QString teamId() const { return state().teamId; }
  QString deviceId() const { return state().deviceId; }

  RecoveryKey createTeam(const QString& name = QStringLiteral("Design Crew"),
                         const QString& member = QStringLiteral("Ada")) {
    const DeviceKeyPair device = awaitTask(store->ensureDeviceKeyPairWhenAnswered());
    const TeamStore::PreparedTeam prepared =
        TeamStore::makeCreateTeamRequest(device, name, QStringLiteral("Laptop"), member);
    return awaitTask(store->createTeam(prepared.request, name, QString::fromLatin1(prepared.teamKey.rawRepresentation.toBase64()),
                                       prepared.recoveryKey.text()));
  }

  // Joins with an invite minted by `inviter`; returns the invite.
  InviteToken joinThrough(TeamHome& inviter, InvitePurpose purpose = InvitePurpose::Teammate,
                          const QString& deviceName = QStringLiteral("Desktop")) {
    const InviteToken invite = awaitTask(inviter.store->createInvite(purpose));
    awaitTask(store->join(invite.token, deviceName, std::nullopt, invite.secret, QStringLiteral("Grace")));
    return invite;
  }

  QList<HeldInvite> heldInvites() const { return TeamStore::heldInvitesIn(paths); }
  SpentInvites spentInvites() const {
    const std::optional<SpentInvites> spent = TeamStore::spentInvitesIn(paths);
    EXPECT_TRUE(spent) << "the spent record is damaged";
    return spent.value_or(SpentInvites{});
  }

  KeyTable keyTable() {
    const TeamKey key = awaitTask(store->refreshTeamKey());
    return awaitTask(store->readKeyTable(key)).table;
  }

  int requestsMatching(const QByteArray& method, const QString& fragment) const {
    int count = 0;
    for (const auto& request : service->requests())
      if (request.method == method && QString::fromUtf8(request.path).contains(fragment)) ++count;
    return count;
  }
};

// `member` joins the team `admin` makes, is let in by the link and holds
// the team key.
inline void makeTeamOfTwo(TeamHome& admin, TeamHome& member) {
  admin.createTeam();
  member.joinThrough(admin);
  awaitTask(admin.store->approveDevicesByInviteLink(member.deviceId()));
  awaitTask(member.store->refreshTeamKey());
}

// Two members of one team, each with a coordinator over its own slot.
struct TwoMembers {
  static QDateTime now() { return QDateTime(QDate(2026, 3, 4), QTime(9, 15, 0), Qt::UTC); }
  std::shared_ptr<FakeTeamService> service = std::make_shared<FakeTeamService>();
  TeamHome ada;
  TeamHome grace;
  std::unique_ptr<TeamSyncCoordinator> adaSync;
  std::unique_ptr<TeamSyncCoordinator> graceSync;

  explicit TwoMembers(SecretsIn secrets = SecretsIn::Files)
      : ada(service, "ada", secrets), grace(service, "grace", secrets) {
    makeTeamOfTwo(ada, grace);
    adaSync = std::make_unique<TeamSyncCoordinator>(ada.store, ada.paths, &TwoMembers::now);
    graceSync = std::make_unique<TeamSyncCoordinator>(grace.store, grace.paths, &TwoMembers::now);
  }
  int putsOf(const QString& noteId) const { return ada.requestsMatching("PUT", QStringLiteral("/blobs/") + noteId); }
};

// Lets the event loop run for `ms` milliseconds inside a coroutine.
inline QCoro::Task<void> pauseFor(int ms) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(ms);
  co_await timer;
}

}  // namespace brevio::test
