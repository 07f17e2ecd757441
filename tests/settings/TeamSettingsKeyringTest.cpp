// What a click in Settings › Team asks of the keyring is asked off the
// interface's thread: the tab keeps running while the keyring has not
// answered, and a keyring that never answers ends the action with its
// sentence.
#include "settings/team/LiveTeamBackend.h"
#include "settings/team/TeamSettingsModel.h"

#include "brain/KeychainStore.h"
#include "platform/core/SecretStore.h"
#include "support/KeyringCalls.h"
#include "support/KeyringFailures.h"
#include "support/SilentKeyring.h"
#include "team/TeamHomes.h"
#include "team/TeamInviteLink.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace brevio;
using test::FakeTeamService;
using test::awaitTask;

namespace {

using Model = TeamSettingsModel;

// A Team tab over a slot whose secrets live in the keyring, named apart by
// `prefix` so several slots share one keyring.
struct KeyringTab {
  TeamPaths paths;
  std::shared_ptr<TeamStore> store;
  Model model;
  KeyringTab(std::shared_ptr<FakeTeamService> service, const QString& prefix)
      : paths{test::makeTempFolder(prefix), false, prefix},
        store(std::make_shared<TeamStore>(
            std::make_shared<TeamSyncAPI>(QUrl(QStringLiteral("https://team.example")), std::move(service)), paths)),
        model(std::make_shared<LiveTeamBackend>(store)) {}

  QCoro::Task<void> create() {
    model.setCreateStep(Model::CreateStep::Name);
    model.setNewTeamName(QStringLiteral("Design Crew"));
    co_await model.advanceCreateStep();
    model.setMemberName(QStringLiteral("Ada"));
    co_await model.advanceCreateStep();
  }
};

// Starts `action` while the keyring holds its answers: the event loop must
// keep running and the action must not finish before the keyring answered.
void expectItWaitsOnTheKeyring(InMemorySecretStore& keyring, const std::function<QCoro::Task<void>()>& action,
                               const std::function<bool()>& finished, const char* what) {
  SCOPED_TRACE(what);
  keyring.holdAnswers();
  QCoro::Task<void> running = action();
  bool eventLoopRan = false;
  QTimer::singleShot(0, [&eventLoopRan] { eventLoopRan = true; });
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(eventLoopRan);
  EXPECT_FALSE(finished()) << "finished before the keyring answered";
  keyring.releaseAnswers();
  awaitTask(std::move(running));
  EXPECT_TRUE(finished());
}

TEST(TeamSettingsKeyring, CreatingInvitingJoiningANewKitAndForgettingWaitForTheKeyringNotTheTab) {
  ScopedInMemorySecretStore keyring;
  auto service = std::make_shared<FakeTeamService>();
  KeyringTab admin(service, QStringLiteral("admin-"));
  expectItWaitsOnTheKeyring(
      keyring.store, [&] { return admin.create(); }, [&] { return admin.store->state().has_value(); }, "create");
  EXPECT_FALSE(admin.model.failure());
  EXPECT_TRUE(admin.paths.readSecret(QStringLiteral("team-auth-token")));
  EXPECT_TRUE(admin.paths.readSecret(QStringLiteral("team-recovery-key")));

  expectItWaitsOnTheKeyring(
      keyring.store, [&] { return admin.model.mintInvite(false); }, [&] { return admin.model.invite().has_value(); },
      "invite");
  EXPECT_TRUE(admin.paths.readSecret(QStringLiteral("team-invite-secrets"))) << "the invite's secret is held";

  KeyringTab joiner(service, QStringLiteral("joiner-"));
  joiner.model.setInviteField(inviteLinkText(admin.model.invite()->token, admin.model.invite()->secret));
  expectItWaitsOnTheKeyring(
      keyring.store, [&] { return joiner.model.join(); }, [&] { return joiner.store->state().has_value(); }, "join");
  EXPECT_FALSE(joiner.model.failure());
  EXPECT_TRUE(joiner.paths.readSecret(QStringLiteral("team-device-key")));

  const std::optional<QString> firstKit = admin.paths.readSecret(QStringLiteral("team-recovery-key"));
  bool regenerated = false;
  auto regenerate = [&]() -> QCoro::Task<void> { regenerated = co_await admin.model.regenerateKit(); };
  expectItWaitsOnTheKeyring(
      keyring.store, [&] { return regenerate(); }, [&] { return regenerated; }, "a new recovery kit");
  EXPECT_NE(admin.paths.readSecret(QStringLiteral("team-recovery-key")), firstKit);


  expectItWaitsOnTheKeyring(
      keyring.store, [&] { return joiner.model.clearTeamFromThisMac(); },
      [&] { return !joiner.store->state().has_value(); }, "forget the team here");
  EXPECT_FALSE(joiner.paths.readSecret(QStringLiteral("team-auth-token")));
  EXPECT_FALSE(joiner.paths.readSecret(QStringLiteral("team-device-key")));
}

// Removing a teammate from the tab runs the removal and the rekey after it;
// with a keyring that may keep its callers waiting, neither asks it anything
// on the tab's thread, and the team ends on a new key kept in the keyring.
TEST(TeamSettingsKeyring, RemovingATeammateRekeysWithoutAKeyringCallOnTheTabsThread) {
  ScopedInMemorySecretStore keyring;
  keyring->answerAsAKeyringWould();
  auto service = std::make_shared<FakeTeamService>();
  KeyringTab admin(service, QStringLiteral("admin-"));
  awaitTask(admin.create());
  awaitTask(admin.model.mintInvite(false));
  KeyringTab member(service, QStringLiteral("member-"));
  member.model.setInviteField(inviteLinkText(admin.model.invite()->token, admin.model.invite()->secret));
  awaitTask(member.model.join());
  awaitTask(admin.model.load());
  ASSERT_EQ(admin.model.stage().joined->devices.size(), 2);
  awaitTask(admin.model.approve(admin.model.stage().joined->devices.at(1)));
  awaitTask(member.store->refreshTeamKey());
  const TeamKey oldKey = *admin.store->teamKey();
  const TeamDevice teammate = admin.model.stage().joined->devices.at(1);

  const test::KeyringCallsFromHereOn calls(keyring.store);
  awaitTask(admin.model.remove(teammate));
  EXPECT_EQ(calls.made(), "");

  EXPECT_FALSE(admin.model.failure());
  EXPECT_EQ(service->team(admin.store->state()->teamId)->epoch, 2);
  ASSERT_TRUE(admin.store->teamKey());
  const TeamKey newKey = *admin.store->teamKey();
  EXPECT_NE(newKey, oldKey);
  EXPECT_EQ(awaitTask(admin.store->storedTeamKeysWhenAnswered()),
            (StoredTeamKeys{2, newKey.rawRepresentation, std::nullopt, std::nullopt}));
  EXPECT_FALSE(admin.store->state()->recoveryWrapStale) << "the Recovery Kit was read for the new key";
}

// Inside a private session (the test below): the real keyring store over a
// Secret Service that never answers. No keyring call is made on the
// tab's thread: each would hold it until the keyring's deadline.
TEST(TeamSettingsKeyring, DISABLED_JoinAndCreateOverTheRealKeyringThatNeverAnswers) {
  // The inviting admin keeps its secrets in files, so only the tabs below
  // meet the silent keyring.
  auto service = std::make_shared<FakeTeamService>();
  test::TeamHome admin(service, QStringLiteral("admin"));
  admin.createTeam();
  const InviteToken invite = awaitTask(admin.store->createInvite(InvitePurpose::Teammate));

  test::SilentKeyring silent;
  ASSERT_TRUE(silent.isServing());
  KeyringSecretStore keyring(1500);
  test::KeyringCallsOnThisThread onTheInterface(keyring);
  SecretStore::overrideShared(&onTheInterface);

  // Joining first: its keyring calls are the first this process makes, so
  // they are the ones that wait out the deadline.
  KeyringTab joiner(service, QStringLiteral("joiner-"));
  joiner.model.setInviteField(inviteLinkText(invite.token, invite.secret));
  awaitTask(joiner.model.join());
  EXPECT_EQ(joiner.model.failureLine(Model::Slot::Join), keyringFailureMessage(SecretStatus::TimedOut));
  EXPECT_FALSE(joiner.store->state());

  KeyringTab creator(service, QStringLiteral("creator-"));
  awaitTask(creator.create());
  EXPECT_EQ(creator.model.failureLine(Model::Slot::Create), keyringFailureMessage(SecretStatus::TimedOut));
  EXPECT_FALSE(creator.store->state());

  EXPECT_EQ(onTheInterface.made(), "") << "the tab waited on the keyring";
  secretCallers().drain();
  SecretStore::overrideShared(nullptr);
}

// A team the keyring would not take says what the keyring met: none on the
// bus, locked, refused or silent, each with what the user can do.
TEST(TeamSettingsKeyring, CreatingOverAKeyringThatTurnsItAwaySaysWhatTheKeyringMet) {
  for (const test::KeyringFailure& failure : test::kKeyringFailures) {
    SCOPED_TRACE(secretStatusName(failure.met).toStdString());
    ScopedInMemorySecretStore keyring;
    keyring->failWrites(failure.met);
    auto service = std::make_shared<FakeTeamService>();
    KeyringTab creator(service, QStringLiteral("creator-"));
    awaitTask(creator.create());
    const QString line = creator.model.failureLine(Model::Slot::Create).value_or(QString());
    EXPECT_EQ(line, keyringFailureMessage(failure.met));
    EXPECT_TRUE(line.contains(QLatin1String(failure.words))) << line.toStdString();
    EXPECT_FALSE(creator.store->state());
  }
}

TEST(TeamSettingsKeyring, ARealKeyringThatNeverAnswersNeverHoldsJoiningOrCreating) {
  test::expectPassesInPrivateSession(QStringLiteral("TeamSettingsKeyring.DISABLED_JoinAndCreateOverTheRealKeyringThatNeverAnswers"));
}

}  // namespace
