// The pull follows the branch's configured upstream (branch.<name>.remote
// and .merge), whether or not its remote-tracking ref was fetched yet: a
// notes folder behind its remote is never left pushing into rejection.

#include "GitFixtures.h"

#include "platform/core/Log.h"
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

// A far side that keeps rejecting the push although the pull before it went
// through (here the remote fetches another branch than the one the notes
// folder tracks, so its commits never come in): each run pulls once more and
// pushes again, and a push rejected again on a second run is said.
TEST(UpstreamSyncTest, APushTheFarSideKeepsRejectingAfterAPullIsSaidInTheLibrary) {
  DivergedVault d = divergedVault();
  const QString branch = d.branch();
  git(d.origin, {"branch", "other", branch});
  git(d.root(), {"config", "--replace-all", "remote.origin.fetch", "+refs/heads/other:refs/remotes/origin/other"});
  git(d.root(), {"update-ref", "-d", "refs/remotes/origin/" + branch});
  VaultGit::resetForTesting();
  const auto run = [&](const char* name) {
    d.folder->write(QStringLiteral("meetings/%1.md").arg(QLatin1String(name)), QByteArray(name) + "\n");
    LogCapture log;
    commitAndWait({QStringLiteral("meetings/%1.md").arg(QLatin1String(name))}, name, d.root());
    return log.lines().join(u'\n');
  };
  const QString first = run("c");
  EXPECT_TRUE(first.contains("push rejected again after a pull")) << first.toStdString();
  EXPECT_FALSE(first.contains("keeps rejecting")) << first.toStdString();
  const QString second = run("d");
  EXPECT_TRUE(second.contains("the notes folder's remote origin keeps rejecting Tavlin's pushes, also after a pull"))
      << second.toStdString();
}

}  // namespace
}  // namespace brevio
