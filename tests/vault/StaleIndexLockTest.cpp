#include "GitFixtures.h"

#include "platform/core/Log.h"
#include "support/TestSupport.h"
#include "vault/StaleIndexLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

namespace brevio {
namespace {

using Verdict = IndexLockVerdict;

const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC);

struct LockCase {
  const char* name;
  std::optional<QDateTime> modified;
  bool gitRunning;
  Verdict verdict;
  bool asksForGit;  // asking starts a process: only for a lock old enough
};

TEST(StaleIndexLock, OnlyALockOldEnoughWithNoGitRunningIsRemoved) {
  const std::vector<LockCase> cases = {
      {"no lock", std::nullopt, true, Verdict::proceed, false},
      {"a lock without a time", QDateTime(), true, Verdict::proceed, false},
      {"a minute old", kNow.addSecs(-60), false, Verdict::wait, false},
      {"five minutes to the second", kNow.addSecs(-300), false, Verdict::wait, false},
      {"just over five minutes, no git", kNow.addSecs(-301), false, Verdict::remove, true},
      {"just over five minutes, git running", kNow.addSecs(-301), true, Verdict::wait, true},
      {"a day old, git running", kNow.addDays(-1), true, Verdict::wait, true},
      {"a day old, no git", kNow.addDays(-1), false, Verdict::remove, true},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.name);
    int asked = 0;
    const auto gitRunning = [&] {
      ++asked;
      return c.gitRunning;
    };
    EXPECT_EQ(indexLockVerdict(c.modified, kNow, gitRunning), c.verdict);
    EXPECT_EQ(asked > 0, c.asksForGit);
  }
}

// A stale lock the run cannot take away (here a folder in its place) keeps
// every note from committing: the run stops and says so rather than let git
// fail at each note.
class StaleIndexLockInAVault : public ::testing::Test {
 protected:
  StaleIndexLockInAVault() { setGitProcessProbeForTesting([] { return false; }); }
  ~StaleIndexLockInAVault() override { setGitProcessProbeForTesting({}); }
};

TEST_F(StaleIndexLockInAVault, AStaleLockThatCannotBeRemovedStopsTheRunAndIsLogged) {
  const QString vault = test::makeTempFolder(QStringLiteral("stale-lock"));
  const QString lock = vault + QStringLiteral("/.git/index.lock");
  ASSERT_TRUE(QDir().mkpath(lock + QStringLiteral("/inside")));
  test::setAge(lock, std::chrono::hours(1));
  LogCapture log;
  EXPECT_FALSE(indexLockCleared(vault));
  EXPECT_TRUE(QFileInfo::exists(lock));
  EXPECT_TRUE(log.contains(QStringLiteral("stale index.lock could not be removed")));

  // the same lock as a file goes, and the run with it
  ASSERT_TRUE(QDir(lock).removeRecursively());
  QFile file(lock);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  test::setAge(lock, std::chrono::hours(1));
  EXPECT_TRUE(indexLockCleared(vault));
  EXPECT_FALSE(QFileInfo::exists(lock));
}

}  // namespace
}  // namespace brevio
