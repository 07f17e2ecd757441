// The pull follows the branch's configured upstream (branch.<name>.remote
// and .merge), whether or not its remote-tracking ref was fetched yet: a
// notes folder behind its remote is never left pushing into rejection.

#include "GitFixtures.h"

#include "vault/VaultGit.h"

#include <QFile>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace test;

TEST(UpstreamSyncTest, ABranchWhoseRemoteTrackingRefIsMissingIsPulledBeforeItIsPushed) {
  DivergedVault d = divergedVault();
  const QString branch = d.branch();
  ASSERT_FALSE(git(d.root(), {"config", "branch." + branch + ".merge"}).isEmpty());
  // Never fetched, or the far branch removed and made again.
  git(d.root(), {"update-ref", "-d", "refs/remotes/origin/" + branch});
  const QString said = commitNoteC(d);
  EXPECT_EQ(subjects(d.origin).mid(0, 3), (QStringList{"Note C", "From the other machine", "Note A"})) << said.toStdString();
  EXPECT_TRUE(QFile::exists(d.root() + "/meetings/b.md")) << said.toStdString();
}

}  // namespace
}  // namespace brevio
