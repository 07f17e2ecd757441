#include "team/TeamPaths.h"

#include "platform/core/Log.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace brevio;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
}

// A team slot (a peer slot in a fresh folder) holding a personal space that
// an older version kept there, with its secrets under the team's names.
struct SlotWithPersonalSpace {
  QString parent = test::makeTempFolder("slots");
  TeamPaths teamSlot{parent + "/team-sync", true, QString()};
  QString personalRoot = parent + "/team-sync-personal";
  TeamPaths personal{personalRoot, true, QStringLiteral("personal-")};

  SlotWithPersonalSpace() {
    teamSlot.createRoot();
    teamSlot.writePersonalMarker();
    writeFile(teamSlot.stateFile(), "{\"teamId\":\"t-personal\"}");
    teamSlot.writeSecret("team-device-key", "device-key-text");
    teamSlot.writeSecret("team-auth-token", "token-text");
    teamSlot.writeSecret("team-key-material", "key-material-text");
  }
};

}  // namespace

TEST(PersonalSpaceMove, MovesTheSpaceWithItsSecretsUnderTheirNewNames) {
  SlotWithPersonalSpace slot;
  QDir().mkpath(slot.personalRoot);  // an empty folder is replaced
  LogCapture log;
  EXPECT_TRUE(movePersonalSpaceOutOfTeamSlot(slot.teamSlot));
  EXPECT_FALSE(QFileInfo::exists(slot.teamSlot.root));
  EXPECT_TRUE(QFileInfo::exists(slot.personal.stateFile()));
  EXPECT_TRUE(slot.personal.holdsPersonalMarker());
  EXPECT_FALSE(QFileInfo::exists(slot.personalRoot + "/legacy-secrets-pending"));
  EXPECT_EQ(slot.personal.readSecret("team-device-key"), QStringLiteral("device-key-text"));
  EXPECT_EQ(slot.personal.readSecret("team-auth-token"), QStringLiteral("token-text"));
  EXPECT_EQ(slot.personal.readSecret("team-key-material"), QStringLiteral("key-material-text"));
  EXPECT_FALSE(slot.personal.readSecret("team-invite-secrets")) << "a secret that was not there is not made up";
  const TeamPaths legacy{slot.personalRoot, true, QString()};
  for (const QString& name : TeamPaths::secretNames()) EXPECT_FALSE(legacy.readSecret(name)) << name.toStdString();
  EXPECT_TRUE(log.contains("moved the personal space out of the team slot into"));
  EXPECT_FALSE(movePersonalSpaceOutOfTeamSlot(slot.teamSlot)) << "nothing left to move";
}

TEST(PersonalSpaceMove, ASpaceWithoutItsTokenStaysWhereItIs) {
  SlotWithPersonalSpace slot;
  slot.teamSlot.deleteSecret("team-auth-token");
  LogCapture log;
  EXPECT_FALSE(movePersonalSpaceOutOfTeamSlot(slot.teamSlot));
  EXPECT_TRUE(log.contains("its key or token is unreadable; left in place"));
  EXPECT_TRUE(QFileInfo::exists(slot.teamSlot.stateFile()));
  EXPECT_EQ(slot.teamSlot.readSecret("team-device-key"), QStringLiteral("device-key-text"));
  EXPECT_FALSE(TeamPaths(slot.teamSlot.root, true, "personal-").readSecret("team-device-key")) << "nothing copied";
}

TEST(PersonalSpaceMove, AnOccupiedDestinationUndoesTheCopiesAndTheMarker) {
  SlotWithPersonalSpace slot;
  writeFile(slot.personalRoot + "/something", "kept");
  LogCapture log;
  EXPECT_FALSE(movePersonalSpaceOutOfTeamSlot(slot.teamSlot));
  EXPECT_TRUE(log.contains("could not move the personal space into its own slot"));
  EXPECT_TRUE(QFileInfo::exists(slot.teamSlot.stateFile()));
  EXPECT_FALSE(QFileInfo::exists(slot.teamSlot.root + "/legacy-secrets-pending"));
  EXPECT_FALSE(TeamPaths(slot.teamSlot.root, true, "personal-").readSecret("team-device-key"));
  EXPECT_EQ(slot.teamSlot.readSecret("team-auth-token"), QStringLiteral("token-text"));
}

TEST(PersonalSpaceMove, APendingCleanupWaitsWhileATeamUsesTheOldNames) {
  SlotWithPersonalSpace slot;
  ASSERT_TRUE(movePersonalSpaceOutOfTeamSlot(slot.teamSlot));
  // Interrupted before the cleanup: the marker and an old-named secret stay.
  const TeamPaths legacy{slot.personalRoot, true, QString()};
  legacy.writeSecret("team-device-key", "old");
  writeFile(slot.personalRoot + "/legacy-secrets-pending", "pending\n");
  writeFile(slot.teamSlot.stateFile(), "{\"teamId\":\"t-shared\"}");
  EXPECT_TRUE(movePersonalSpaceOutOfTeamSlot(slot.teamSlot));
  EXPECT_TRUE(QFileInfo::exists(slot.personalRoot + "/legacy-secrets-pending"));
  EXPECT_EQ(legacy.readSecret("team-device-key"), QStringLiteral("old"));

  QFile::remove(slot.teamSlot.stateFile());
  EXPECT_TRUE(movePersonalSpaceOutOfTeamSlot(slot.teamSlot));
  EXPECT_FALSE(QFileInfo::exists(slot.personalRoot + "/legacy-secrets-pending"));
  EXPECT_FALSE(legacy.readSecret("team-device-key"));
  EXPECT_EQ(slot.personal.readSecret("team-device-key"), QStringLiteral("device-key-text"));
}
