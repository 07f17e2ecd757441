// Keys that must not be lost or moved backwards: older key rows, a keyring
// that cannot be read, a pull that overlaps other key work, and a leave
// without a token.
#include "TeamHomes.h"

#include "platform/core/Log.h"
#include "platform/core/SecretStore.h"
#include "team/TeamBase64.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace brevio;
using test::FakeTeamService;
using test::TeamHome;
using test::awaitFailure;
using test::awaitTask;

namespace {

QByteArray wrappedRow(const TeamHome& home, const QByteArray& key, qint64 epoch) {
  const QString wrapped = wrapTeamKeyForDevice(key, home.store->deviceKeyPair()->publicKeyData(), epoch).toText();
  return QJsonDocument(QJsonObject{{"wrappedTeamKey", wrapped}, {"epoch", epoch}}).toJson();
}

// Moves a team of one computer to epoch 3 as a rekey elsewhere would.
QByteArray moveToEpochThree(TeamHome& home) {
  const QByteArray key = freshDataKey();
  home.service->setEpoch(home.teamId(), 3);
  home.service->setWrappedKeyRow(
      home.teamId(), home.deviceId(), 3,
      wrapTeamKeyForDevice(key, home.store->deviceKeyPair()->publicKeyData(), 3).toText());
  EXPECT_EQ(awaitTask(home.store->refreshTeamKey()).rawRepresentation, key);
  return key;
}

// Holds the requests whose path holds `fragment` until release(), so that
// other work on the same store runs while one operation waits on them.
class HoldingTransport final : public TeamTransport {
 public:
  HoldingTransport(std::shared_ptr<FakeTeamService> service, QString fragment)
      : m_service(std::move(service)), m_fragment(std::move(fragment)) {}
  void release() { m_holding = false; }
  int held() const { return m_held; }
  QCoro::Task<TeamHttpAnswer> exchange(TeamHttpRequest request) override {
    if (m_holding && request.url.toString().contains(m_fragment)) {
      ++m_held;
      while (m_holding) co_await test::pauseFor(2);
    }
    co_return co_await m_service->exchange(std::move(request));
  }

 private:
  std::shared_ptr<FakeTeamService> m_service;
  QString m_fragment;
  bool m_holding = true;
  int m_held = 0;
};

// An admin's computer whose store reaches the service through a holding
// transport, with a teammate who shared one note.
struct AdminWithHeldFetch {
  std::shared_ptr<FakeTeamService> service = std::make_shared<FakeTeamService>();
  TeamHome admin{service, "admin"};
  TeamHome member{service, "member"};
  std::shared_ptr<HoldingTransport> transport;
  std::shared_ptr<TeamStore> store;

  AdminWithHeldFetch() {
    test::makeTeamOfTwo(admin, member);
    awaitTask(member.store->publish("n-1", "# From the teammate", {"@team"}, std::nullopt, {}));
    transport = std::make_shared<HoldingTransport>(service, QStringLiteral("/blobs/n-1"));
    auto api = std::make_shared<TeamSyncAPI>(QUrl("https://team.example"), transport);
    store = std::make_shared<TeamStore>(api, admin.paths);
    awaitTask(store->loadWhenAnswered());
  }
  // Starts a pull that stops at the held fetch of the teammate's note.
  QCoro::Task<PullResult> pullUntilHeld() {
    QCoro::Task<PullResult> pulling = store->pull(0);
    for (int i = 0; i < 500 && transport->held() == 0; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(transport->held(), 1);
    return pulling;
  }
};

}  // namespace

TEST(TeamKeysKept, AnOlderWrappedKeyRowIsRefusedAndTheEpochStays) {
  auto service = std::make_shared<FakeTeamService>();
  TeamHome home(service);
  home.createTeam();
  const QByteArray third = moveToEpochThree(home);

  service->setEpoch(home.teamId(), 4);
  service->failNext("GET", "/wrapped-key", 200, wrappedRow(home, freshDataKey(), 2));
  EXPECT_EQ(awaitFailure<TeamStoreError>(home.store->refreshTeamKey()).kind(), TeamStoreError::Kind::StaleServerData);
  EXPECT_EQ(home.state().epoch, 3);
  EXPECT_EQ(home.store->teamKey()->rawRepresentation, third);
  EXPECT_EQ(TeamState::read(home.paths)->epoch, 3);
}

TEST(TeamKeysKept, ThePersistedCopyOfAnOlderEpochIsNotTakenEither) {
  auto service = std::make_shared<FakeTeamService>();
  TeamHome home(service);
  home.createTeam();
  moveToEpochThree(home);
  // A fresh process that holds no key of epoch 3, only the one before it.
  const QByteArray second = freshDataKey();
  ASSERT_TRUE(home.paths.writeSecret("team-key-material", StoredTeamKeys{2, second, std::nullopt, std::nullopt}.toSecretText()));
  auto reopened = home.reopened();
  awaitTask(reopened->loadWhenAnswered());
  ASSERT_FALSE(reopened->teamKey());
  service->setEpoch(home.teamId(), 2);
  service->dropWrappedKeyRows(home.teamId(), home.deviceId());
  EXPECT_EQ(awaitFailure<TeamStoreError>(reopened->refreshTeamKey()).kind(), TeamStoreError::Kind::StaleServerData);
  EXPECT_EQ(reopened->state()->epoch, 3);
  EXPECT_FALSE(reopened->teamKey());
  EXPECT_EQ(TeamState::read(home.paths)->epoch, 3);
}

TEST(TeamKeysKept, ALockedKeyringNeverGetsANewDeviceKeyOverTheStoredOne) {
  ScopedInMemorySecretStore secrets;
  auto service = std::make_shared<FakeTeamService>();
  TeamHome home(service, "locked", test::SecretsIn::Keyring);
  home.createTeam();
  const QString item = QStringLiteral("Brevio-locked-team-device-key");
  const std::optional<QByteArray> stored = secrets->peek(item);
  ASSERT_TRUE(stored);
  const QByteArray publicKey = home.store->deviceKeyPair()->publicKeyData();

  secrets->failReads(item, SecretStatus::Denied);
  auto relaunched = home.reopened();
  awaitTask(relaunched->loadWhenAnswered());
  EXPECT_FALSE(relaunched->deviceKeyPair());
  // Every key fetch and wrap asks for the device key first.
  EXPECT_EQ(awaitFailure<TeamStoreError>(relaunched->ensureDeviceKeyPairWhenAnswered()),
            TeamStoreError::secretUnreadable("team-device-key"));
  EXPECT_EQ(secrets->peek(item), stored) << "a locked keyring's device key was replaced";

  // Unlocked, the next load takes the very key the keyring kept.
  secrets->failReads(item, SecretStatus::Ok);
  awaitTask(relaunched->loadWhenAnswered());
  ASSERT_TRUE(relaunched->deviceKeyPair());
  EXPECT_EQ(relaunched->deviceKeyPair()->publicKeyData(), publicKey);
  EXPECT_EQ(awaitTask(relaunched->ensureDeviceKeyPairWhenAnswered()).publicKeyData(), publicKey);
}

TEST(TeamKeysKept, ALockedKeyringsSpentInvitesAreNeverReplacedByAFreshRecord) {
  ScopedInMemorySecretStore secrets;
  auto service = std::make_shared<FakeTeamService>();
  TeamHome admin(service, "admin", test::SecretsIn::Keyring);
  TeamHome member(service, "member", test::SecretsIn::Keyring);
  admin.createTeam();
  member.joinThrough(admin);
  awaitTask(admin.store->approveDevicesByInviteLink(member.deviceId()));
  SpentInvites spent;
  spent.tokens.insert("spent-long-ago", QDateTime::currentDateTimeUtc().addDays(3));
  const QString item = QStringLiteral("Brevio-admin-team-invite-spent");
  ASSERT_TRUE(admin.paths.writeSecret("team-invite-spent",
                                      QString::fromUtf8(QJsonDocument(spent.toJson()).toJson(QJsonDocument::Compact))));
  const std::optional<QByteArray> before = secrets->peek(item);

  secrets->failReads(item, SecretStatus::Denied);
  EXPECT_EQ(awaitFailure<TeamStoreError>(admin.store->removeDevice(member.deviceId())),
            TeamStoreError::secretUnreadable("team-invite-spent"));
  EXPECT_EQ(secrets->peek(item), before);
  EXPECT_TRUE(service->device(admin.teamId(), member.deviceId())) << "removed without recording the refusal";

  secrets->failReads(item, SecretStatus::Ok);
  awaitTask(admin.store->removeDevice(member.deviceId()));
  EXPECT_TRUE(admin.spentInvites().tokens.contains("spent-long-ago"));
}

TEST(TeamKeysKept, APullHandsBackOnlyWhatItChangedAndNotARekeyThatRanMeanwhile) {
  AdminWithHeldFetch team;
  QCoro::Task<PullResult> pulling = team.pullUntilHeld();
  // While the pull waits: the teammate's device is removed and the team
  // moves to a new key.
  awaitTask(team.store->removeDevice(team.member.deviceId()));
  const TeamState afterRemoval = *team.store->state();
  ASSERT_EQ(afterRemoval.epoch, 2);

  team.transport->release();
  const PullResult result = awaitTask(std::move(pulling));
  ASSERT_EQ(result.notes.size(), 1);
  const TeamState& now = *team.store->state();
  EXPECT_EQ(now.epoch, 2);
  EXPECT_EQ(now.keyTableVersion, afterRemoval.keyTableVersion);
  EXPECT_EQ(now.unpinnedDevices, afterRemoval.unpinnedDevices);
  EXPECT_EQ(now.recoveryWrapStale, afterRemoval.recoveryWrapStale);
  EXPECT_GE(now.lamport, afterRemoval.lamport);
  EXPECT_EQ(now.blobVersions.value("n-1"), result.notes[0].version) << "the pull's own change is kept";
  EXPECT_EQ(TeamState::read(team.admin.paths), now);
}

TEST(TeamKeysKept, AWipeDuringAPullStaysAWipe) {
  AdminWithHeldFetch team;
  QCoro::Task<PullResult> pulling = team.pullUntilHeld();
  awaitTask(team.store->wipeLocalTeamWhenAnswered());
  team.transport->release();
  EXPECT_EQ(awaitFailure<TeamStoreError>(std::move(pulling)).kind(), TeamStoreError::Kind::NotEnrolled);
  EXPECT_FALSE(team.store->state());
  EXPECT_FALSE(QFileInfo::exists(team.admin.paths.stateFile()));
}

TEST(TeamKeysKept, ThePullsMergeKeepsWhatOthersWroteMeanwhile) {
  TeamState base;
  base.lamport = 4;
  base.blobVersions = {{"a", "1-x"}, {"b", "2-x"}, {"gone", "1-x"}};
  base.deferred = QMap<QString, QString>{{"d", "3-x"}};
  TeamState pulled = base;
  pulled.lamport = 7;
  pulled.blobVersions.insert("a", "5-y");
  pulled.blobVersions.insert("b", "6-y");
  pulled.blobVersions.remove("gone");
  pulled.deferred.reset();
  TeamState current = base;
  current.lamport = 9;
  current.blobVersions.insert("b", "8-me");  // published here while the pull ran
  current.unpinnedDevices = {"d-9"};
  current.keyTableVersion = "9-me";

  current.takePullChanges(base, pulled);
  EXPECT_EQ(current.lamport, 9);
  EXPECT_EQ(current.blobVersions, (QMap<QString, QString>{{"a", "5-y"}, {"b", "8-me"}}));
  EXPECT_FALSE(current.deferred);
  EXPECT_EQ(current.unpinnedDevices, QStringList{"d-9"});
  EXPECT_EQ(current.keyTableVersion, "9-me");
}

TEST(TeamKeysKept, LeavingWithoutATokenIsNotBeingRemovedAlready) {
  auto service = std::make_shared<FakeTeamService>();
  TeamHome admin(service, "admin");
  TeamHome member(service, "member");
  test::makeTeamOfTwo(admin, member);
  // A launch whose token did not come back from the keyring.
  ASSERT_TRUE(member.paths.deleteSecret("team-auth-token"));
  auto relaunched = member.reopened();
  LogCapture log;
  EXPECT_EQ(awaitFailure<TeamStoreError>(relaunched->leaveTeam()).kind(), TeamStoreError::Kind::SecretUnreadable);
  EXPECT_FALSE(log.contains("the server already let this computer go"));
  EXPECT_TRUE(relaunched->state());
  EXPECT_TRUE(QFileInfo::exists(member.paths.stateFile()));
  EXPECT_TRUE(member.paths.readSecret("team-device-key"));
  EXPECT_TRUE(service->device(admin.teamId(), member.deviceId()));
}
