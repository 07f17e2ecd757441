#include "vault/PendingPaths.h"
#include "vault/VaultGit.h"

#include <QByteArray>
#include <QFile>

#include <gtest/gtest.h>

namespace brevio {
namespace {

// The bytes of a literal with NULs in it, less its own terminator.
template <std::size_t N>
QByteArray z(const char (&literal)[N]) {
  return QByteArray(literal, N - 1);
}

struct StatusCase {
  const char* name;
  QByteArray status;  // as `git status --porcelain -z` writes it
  QList<GitPath> changed;
};

TEST(PendingPaths, AStatusListingNamesEveryChangedPathByItsBytesAndARenamesOldPathToo) {
  const std::vector<StatusCase> cases = {
      {"nothing", QByteArray(), {}},
      {"modified, untracked and deleted", z(" M meetings/a.md\0?? meetings/b.md\0 D meetings/c.md\0"),
       {"meetings/a.md", "meetings/b.md", "meetings/c.md"}},
      // -z writes a rename's new path first, then the path it came from.
      {"a staged rename", z("R  meetings/new.md\0meetings/old.md\0?? meetings/d.md\0"),
       {"meetings/new.md", "meetings/old.md", "meetings/d.md"}},
      {"a rename in the work tree", z(" R meetings/new.md\0meetings/old.md\0"),
       {"meetings/new.md", "meetings/old.md"}},
      // A copy leaves its source as it was: only the copy is committed.
      {"a copy", z("C  meetings/copy.md\0meetings/source.md\0 M meetings/e.md\0"),
       {"meetings/copy.md", "meetings/e.md"}},
      {"spaces and an arrow in a name", z("?? meetings/a -> b.md\0"), {"meetings/a -> b.md"}},
      {"a name that is not UTF-8", z("?? meetings/caf\xe9.md\0"), {QByteArray("meetings/caf\xe9.md")}},
      {"a rename cut off before its old path", z("R  meetings/new.md\0"), {"meetings/new.md"}},
      {"entries too short or malformed", z("??\0XY\0M  \0MMxmeetings/f.md\0"), {}},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(changedPathsOfStatus(c.status), c.changed);
  }
}

TEST(PendingPaths, OnlyPathsInsideTheVaultAreCommitted) {
  for (const char* inside : {"a.md", "meetings/2026/a.md", "meetings/../a.md", "./a.md", "..a.md"}) {
    EXPECT_TRUE(isVaultRelative(QString::fromUtf8(inside))) << inside;
  }
  for (const char* outside : {"", ".", "..", "../a.md", "meetings/../../a.md", "/etc/passwd", "./../a.md",
                              "meetings/.."}) {
    EXPECT_FALSE(isVaultRelative(QString::fromUtf8(outside))) << outside;
  }
}

TEST(PendingPaths, WaitPerVaultHoweverItsPathIsWrittenAndAreTakenOnce) {
  VaultGit::resetForTesting();
  const QString vault = QStringLiteral("/notes/vault");
  addPending(vault, {"meetings/b.md", QByteArray("meetings/caf\xe9.md")});
  addPending(vault + QStringLiteral("/"), {"meetings/a.md", "meetings/b.md"});
  addPending(QStringLiteral("/notes/other"), {"meetings/z.md"});
  EXPECT_EQ(pendingPathsOf(QStringLiteral("/notes/./vault")),
            (QStringList{"meetings/a.md", "meetings/b.md", QStringLiteral("meetings/caf\\xE9.md")}))
      << "a name that is not UTF-8 is shown escaped";
  // A path named by that text goes to git as the bytes it stands for.
  EXPECT_EQ(gitPathOf(QStringLiteral("meetings/caf\\xE9.md")), QByteArray("meetings/caf\xe9.md"));

  const QSet<GitPath> taken = takePending(vault);
  EXPECT_EQ(taken, (QSet<GitPath>{"meetings/a.md", "meetings/b.md", QByteArray("meetings/caf\xe9.md")}))
      << "by their bytes, never decoded and encoded again";
  EXPECT_TRUE(pendingPathsOf(vault).isEmpty());
  EXPECT_TRUE(takePending(vault).isEmpty());
  EXPECT_EQ(pendingPathsOf(QStringLiteral("/notes/other")), QStringList{"meetings/z.md"});
  VaultGit::resetForTesting();
}

TEST(PendingPaths, TheSweepIsOnceAProcessUntilARecoveryAsksForItAgain) {
  VaultGit::resetForTesting();
  EXPECT_TRUE(claimTheSweep());
  EXPECT_FALSE(claimTheSweep());
  sweepAgain();
  EXPECT_TRUE(claimTheSweep());
  EXPECT_FALSE(claimTheSweep());
  VaultGit::resetForTesting();
}

}  // namespace
}  // namespace brevio
