// At launch a personal space an older version left in the team slot moves
// out without the interface asking the keyring, and the library attaches to
// the team slot only once the move answered.
#include "app/AppDelegate.h"
#include "app/SystemLaunchSteps.h"
#include "platform/core/Log.h"
#include "platform/core/SecretStore.h"
#include "platform/desktop/RunningInstances.h"
#include "support/PumpUntil.h"
#include "support/SilentKeyring.h"
#include "support/KeyringCalls.h"
#include "support/TestSupport.h"
#include "team/PersonalSpaceMoveGate.h"
#include "team/TeamLibraryModel.h"
#include "team/TeamPaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

using namespace brevio;

namespace {

// The team slot as an older version left it: the personal space's state and
// marker, its secrets (if any) written by the caller.
TeamPaths teamSlotHoldingThePersonalSpace() {
  const TeamPaths teamSlot{TeamPaths::defaultRoot(), false, QString()};
  teamSlot.createRoot();
  teamSlot.writePersonalMarker();
  QFile state(teamSlot.stateFile());
  EXPECT_TRUE(state.open(QIODevice::WriteOnly));
  state.write("{\"teamId\":\"t-personal\"}");
  return teamSlot;
}

}  // namespace

TEST(TeamFoldersAtLaunch, APersonalSpaceMovesOutOffTheInterfaceAndTheLibraryAttachesAfterIt) {
  ScopedInMemorySecretStore keyring;
  keyring->answerAsAKeyringWould();
  const TeamPaths teamSlot = teamSlotHoldingThePersonalSpace();
  const TeamPaths personal{TeamPaths::defaultRoot() + QStringLiteral("-personal"), false, QStringLiteral("personal-")};
  ASSERT_TRUE(teamSlot.writeSecret(QStringLiteral("team-device-key"), QStringLiteral("device-key-text")));
  ASSERT_TRUE(teamSlot.writeSecret(QStringLiteral("team-auth-token"), QStringLiteral("token-text")));
  ASSERT_FALSE(TeamLibraryModel::shared().isAttached());

  AppDelegate delegate([](AppDelegate&) { return std::unique_ptr<LaunchSteps>(); });
  RunningInstances instances(test::makeTempFolder("instances"));
  SystemLaunchSteps steps(delegate, instances, {});
  const qsizetype before = keyring->callsMadeOn(QThread::currentThread()).size();
  steps.migrateTeamFolders();
  steps.attachTeamLibraryIfSetUp();
  EXPECT_FALSE(TeamLibraryModel::shared().isAttached()) << "attached before the move answered";

  const QDeadlineTimer deadline(5000);
  while (!TeamLibraryModel::shared().isAttached() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(TeamLibraryModel::shared().isAttached());
  EXPECT_EQ(keyring->callsMadeOn(QThread::currentThread()).mid(before).join(QStringLiteral(", ")).toStdString(), "")
      << "the launch asked the keyring on the interface's thread";
  EXPECT_TRUE(QFileInfo::exists(personal.stateFile()));
  EXPECT_EQ(personal.readSecret(QStringLiteral("team-auth-token")), QStringLiteral("token-text"));
  EXPECT_EQ(personal.readSecret(QStringLiteral("team-device-key")), QStringLiteral("device-key-text"));
  EXPECT_FALSE(teamSlot.readSecret(QStringLiteral("team-auth-token"))) << "the old names are cleaned up";
}

// Inside a private session (the test below): the real keyring store over a
// Secret Service that never answers. The launch goes on at once, the move
// gives up after the keyring's deadline and leaves the space where it is.
TEST(TeamFoldersAtLaunch, DISABLED_TheMoveOverTheRealKeyringThatNeverAnswers) {
  const TeamPaths teamSlot = teamSlotHoldingThePersonalSpace();
  test::SilentKeyring silent;
  ASSERT_TRUE(silent.isServing());
  KeyringSecretStore keyring(1500);
  test::KeyringCallsOnThisThread onTheInterface(keyring);
  SecretStore::overrideShared(&onTheInterface);
  LogCapture log;

  AppDelegate delegate([](AppDelegate&) { return std::unique_ptr<LaunchSteps>(); });
  RunningInstances instances(test::makeTempFolder("instances"));
  SystemLaunchSteps steps(delegate, instances, {});
  steps.migrateTeamFolders();
  steps.attachTeamLibraryIfSetUp();
  EXPECT_EQ(onTheInterface.made(), "") << "the launch waited on the keyring";
  EXPECT_TRUE(PersonalSpaceMoveGate::shared().isMoving());

  ASSERT_TRUE(test::pumpUntil([] { return !PersonalSpaceMoveGate::shared().isMoving(); }, 10000));
  EXPECT_EQ(onTheInterface.made(), "") << "the interface waited on the keyring";
  EXPECT_TRUE(log.contains(QStringLiteral("of the personal space; left in place")));
  EXPECT_TRUE(QFileInfo::exists(teamSlot.stateFile())) << "nothing moved on a guess";
  EXPECT_FALSE(QFileInfo::exists(TeamPaths::defaultRoot() + QStringLiteral("-personal/state.json")));
  secretCallers().drain();
  SecretStore::overrideShared(nullptr);
}

TEST(TeamFoldersAtLaunch, ARealKeyringThatNeverAnswersNeverHoldsTheLaunch) {
  test::expectPassesInPrivateSession(QStringLiteral("TeamFoldersAtLaunch.DISABLED_TheMoveOverTheRealKeyringThatNeverAnswers"));
}
