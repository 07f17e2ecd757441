// At launch a personal space an older version left in the team slot moves
// out without the interface asking the keyring, and the library attaches to
// the team slot only once the move answered.
#include "app/AppDelegate.h"
#include "app/SystemLaunchSteps.h"
#include "platform/core/SecretStore.h"
#include "platform/desktop/RunningInstances.h"
#include "support/TestSupport.h"
#include "team/TeamLibraryModel.h"
#include "team/TeamPaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

using namespace brevio;

TEST(TeamFoldersAtLaunch, APersonalSpaceMovesOutOffTheInterfaceAndTheLibraryAttachesAfterIt) {
  ScopedInMemorySecretStore keyring;
  keyring->answerAsAKeyringWould();
  const TeamPaths teamSlot{TeamPaths::defaultRoot(), false, QString()};
  const TeamPaths personal{TeamPaths::defaultRoot() + QStringLiteral("-personal"), false, QStringLiteral("personal-")};
  teamSlot.createRoot();
  teamSlot.writePersonalMarker();
  QFile state(teamSlot.stateFile());
  ASSERT_TRUE(state.open(QIODevice::WriteOnly));
  state.write("{\"teamId\":\"t-personal\"}");
  state.close();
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
