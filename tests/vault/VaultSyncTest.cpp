#include "vault/VaultSync.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

QList<VaultRemote> remotesNamed(const QStringList& names) {
  QList<VaultRemote> remotes;
  for (const QString& name : names) remotes.append({name, {QStringLiteral("/srv/") + name}, {}});
  return remotes;
}

TEST(VaultSync, GitMustListExactlyTheRemotesTheCheckedSettingsDefine) {
  struct Case {
    const char* name;
    QString listing;
    QStringList checked;
    bool sees;
  };
  const std::vector<Case> cases = {
      {"none either side", QString(), {}, true},
      {"the same, in another order", QStringLiteral("backup\norigin\n"), {"origin", "backup"}, true},
      {"blank lines and spaces around names", QStringLiteral("\n  origin \r\n\n"), {"origin"}, true},
      {"one git found elsewhere", QStringLiteral("origin\nstray\n"), {"origin"}, false},
      {"one the settings define that git does not list", QStringLiteral("origin\n"), {"origin", "backup"}, false},
      {"a remote in the settings, none listed", QString(), {"origin"}, false},
      {"a name differing only in case", QStringLiteral("Origin\n"), {"origin"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gitSeesTheCheckedRemotes(c.listing, remotesNamed(c.checked)), c.sees);
  }
}

TEST(VaultSync, AFirstPushGoesToOriginOrTheOnlyRemoteElseNowhere) {
  EXPECT_EQ(firstPushRemote(remotesNamed({"backup", "origin", "mirror"})), QStringLiteral("origin"));
  EXPECT_EQ(firstPushRemote(remotesNamed({"backup"})), QStringLiteral("backup"));
  EXPECT_EQ(firstPushRemote(remotesNamed({"backup", "mirror"})), std::nullopt);
  EXPECT_EQ(firstPushRemote({}), std::nullopt);
}

}  // namespace
}  // namespace brevio
