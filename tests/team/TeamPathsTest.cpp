#include "team/TeamPaths.h"

#include "platform/core/FileSafety.h"
#include "platform/core/SecretStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace brevio;

TEST(TeamPaths, PeerSecretsAreOwnerOnlyFilesThatTrimAndReplace) {
  const TeamPaths paths{test::makeTempFolder("slot") + "/team-sync", true, "personal-"};
  EXPECT_TRUE(paths.writeSecret("team-auth-token", "first"));
  EXPECT_TRUE(paths.writeSecret("team-auth-token", "  second \n"));
  EXPECT_EQ(paths.readSecret("team-auth-token"), "second");
  EXPECT_EQ(QDir(paths.root + "/keys").entryList(QDir::Files), QStringList{"personal-team-auth-token"});
  EXPECT_EQ(permissionBits(paths.root + "/keys/personal-team-auth-token"), 0600);
  EXPECT_EQ(permissionBits(paths.root + "/keys"), 0700);
  EXPECT_TRUE(paths.writeSecret("team-device-key", " \n "));
  EXPECT_FALSE(paths.readSecret("team-device-key"));
  EXPECT_TRUE(paths.deleteSecret("team-auth-token"));
  EXPECT_TRUE(paths.deleteSecret("never-stored"));
  EXPECT_FALSE(paths.readSecret("team-auth-token"));
}

TEST(TeamPaths, KeyringSecretsGoThroughTheSecretStoreAsText) {
  ScopedInMemorySecretStore secrets;
  const TeamPaths paths{test::makeTempFolder("slot"), false, "personal-"};
  EXPECT_TRUE(paths.writeSecret("team-key-material", "YmFzZTY0"));
  EXPECT_EQ(secrets->peek("Brevio-personal-team-key-material"), QByteArray("YmFzZTY0"));
  EXPECT_EQ(paths.readSecret("team-key-material"), "YmFzZTY0");
  EXPECT_TRUE(paths.writeSecret("team-key-material", ""));
  EXPECT_FALSE(paths.readSecret("team-key-material"));
  EXPECT_TRUE(paths.deleteSecret("never-stored"));
  secrets->failWrites(SecretStatus::Denied);
  EXPECT_FALSE(paths.writeSecret("team-auth-token", "token"));
}

TEST(TeamPaths, ThePersonalSlotIsTheSiblingUnlessThePersonalSpaceStillLivesHere) {
  const QString parent = test::makeTempFolder("data");
  const TeamPaths team{parent + "/team-sync", false, QString()};
  const TeamPaths sibling{parent + "/team-sync-personal", false, "personal-"};
  EXPECT_EQ(team.personal(), sibling);
  team.writePersonalMarker();
  EXPECT_TRUE(team.holdsPersonalMarker());
  QFile marker(team.personalMarkerPath());
  marker.open(QIODevice::ReadOnly);
  EXPECT_EQ(marker.readAll(), "personal\n");
  EXPECT_EQ(team.personal(), team);
  QDir().mkpath(sibling.root);
  QFile state(sibling.stateFile());
  state.open(QIODevice::WriteOnly);
  state.write("{}");
  state.close();
  EXPECT_EQ(team.personal(), sibling);
  team.removePersonalMarker();
  EXPECT_FALSE(team.holdsPersonalMarker());
  EXPECT_EQ(team.sharedIndexPath(), team.root + "/shared/index.json");
}
