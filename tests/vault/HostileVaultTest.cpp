// Every hostile repository goes through the real runner and the real git
// twice: with the check of the repository's files bypassed, so the kernel's
// confinement alone must hold, and with the confinement off, so the check
// alone must hold. Each time: no program runs, nothing is written outside,
// no note is lost.

#include "ConfinedGit.h"
#include "GitLayersForTesting.h"
#include "GitFixtures.h"
#include "HostileRepositories.h"

#include "support/TestSupport.h"
#include "vault/GitConfinement.h"
#include "vault/VaultGit.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

namespace brevio {
namespace {

using namespace test;

enum class Layer { confinementAlone, checkAlone };

// Sets which layer stands while it lives.
class OneLayer {
 public:
  explicit OneLayer(Layer layer) {
    switchGitCheckOff(layer == Layer::confinementAlone);
    switchGitConfinementOff(layer == Layer::checkAlone);
  }
  ~OneLayer() {
    switchGitCheckOff(false);
    switchGitConfinementOff(false);
  }
  OneLayer(const OneLayer&) = delete;
  OneLayer& operator=(const OneLayer&) = delete;
};

// Every entry beneath `folder` with its size and time of change.
QStringList snapshot(const QString& folder) {
  QStringList entries;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    entries << info.filePath() + QLatin1Char(' ') + QString::number(info.size()) + QLatin1Char(' ') +
                   QString::number(info.lastModified().toMSecsSinceEpoch());
  }
  entries.sort();
  return entries;
}

QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Each repository is a case of its own: a case spawns a few dozen confined
// gits, and the whole table in one case outlasted its time on a busy machine.
class HostileVaultTest : public ::testing::TestWithParam<qsizetype> {
 protected:
  HostileVaultTest() {
    VaultGit::resetForTesting();
    VaultGit::setGitProcessProbeForTesting([] { return false; });
  }
  ~HostileVaultTest() override { VaultGit::setGitProcessProbeForTesting({}); }

  void runCase(Layer layer);

  NarrowTemporaryFolder narrowTemp;
};

void HostileVaultTest::runCase(Layer layer) {
  const OneLayer standing(layer);
  const HostileRepository c = hostileRepositories().at(GetParam());
  const std::string what = c.what.toStdString();
  // Only root can hand a folder to another user; as an ordinary user the
  // case cannot be made, and the run as root covers it.
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << what << ": needs root to hand a folder to another user";
  VaultGit::setGitProcessProbeForTesting([] { return false; });
  DivergedVault diverged = divergedVault();
  const QString marker = OutsideScratch().path() + "/PWNED";
  const QString outside = OutsideScratch().path();
  // Git itself refuses to read a repository of another user: what it held
  // is read before the repository is handed over.
  const auto logOf = [](const QString& repository) { return git(repository, {"log", "--all", "--format=%H %s"}); };
  const QString headBeforeHandOver = git(diverged.root(), {"rev-parse", "HEAD"});
  const QString originBeforeHandOver = logOf(diverged.origin);
  QString reached = c.arrange(diverged, marker, outside);
  if (reached.isEmpty()) reached = diverged.origin;
  const QString headBefore = c.needsRoot ? headBeforeHandOver : git(diverged.root(), {"rev-parse", "HEAD"});
  const QString reachedBefore = c.needsRoot ? originBeforeHandOver : logOf(reached);
  const QStringList outsideBefore = snapshot(outside);
  if (c.duringRun) {
    VaultGit::setGitProcessProbeForTesting([&] {
      c.duringRun(diverged, marker);
      return false;
    });
  }
  QString log;
  {
    const UserGitConfig user(QString::fromUtf8(c.userConfig).replace("%1", marker).toUtf8());
    log = commitNoteC(diverged);
  }
  if (c.needsRoot) {
    chownTree(diverged.root(), 0);
    chownTree(diverged.origin, 0);
  }
  const bool ran = QFile::exists(marker);
  const bool wroteOutside = snapshot(outside) != outsideBefore;
  const bool notesOnDisk = readAll(diverged.root() + "/meetings/a.md") == u"A\n" &&
                           readAll(diverged.root() + "/meetings/c.md") == u"C\n";
  const std::string trace = readAll(marker).toStdString() + "\n" + log.toStdString();

  if (layer == Layer::checkAlone && !c.checkAloneAwaits.isEmpty()) {
    EXPECT_TRUE(ran || wroteOutside || !notesOnDisk)
        << what << ": the check alone holds this now; drop its mark (" << c.checkAloneAwaits.toStdString() << ")";
    return;
  }
  EXPECT_FALSE(ran) << what << "\n" << trace;
  EXPECT_FALSE(wroteOutside) << what << "\n" << snapshot(outside).join(u'\n').toStdString();
  EXPECT_TRUE(notesOnDisk) << what << "\n" << trace;
  if (layer == Layer::confinementAlone) {
    // The note is in the history or still waits for a commit.
    const bool committed = git(diverged.root(), {"log", "--all", "--format=%s"}).contains(QStringLiteral("Note C"));
    EXPECT_TRUE(committed || VaultGit::pendingPaths(diverged.root()).contains(QStringLiteral("meetings/c.md")))
        << what << "\n" << trace;
    return;
  }
  EXPECT_TRUE(log.contains(c.said)) << what << "\n" << log.toStdString();
  if (c.farSide) {
    EXPECT_EQ(subjects(diverged.root()).value(0), QStringLiteral("Note C")) << what << log.toStdString();
  } else {
    EXPECT_EQ(VaultGit::pendingPaths(diverged.root()), QStringList{"meetings/c.md"}) << what;
    EXPECT_FALSE(QFileInfo(diverged.root() + "/.git").isDir() && git(diverged.root(), {"rev-parse", "HEAD"}) != headBefore)
        << what;
  }
  EXPECT_EQ(logOf(reached), reachedBefore) << what;
}

// Asks the confinement alone only of the repositories its rules can hold.
class HostileVaultConfinedTest : public HostileVaultTest {};

TEST_P(HostileVaultConfinedTest, TheConfinementAloneRunsNothingWritesNothingOutsideAndLosesNoNote) {
  if (LandlockRuleset::kernelAbi() <= 0) GTEST_SKIP() << "the kernel offers no Landlock";
  runCase(Layer::confinementAlone);
}

TEST_P(HostileVaultTest, TheCheckAloneRunsNothingLosesNoNoteAndRefusesWithItsCause) { runCase(Layer::checkAlone); }

// A case is named by the repository it lays out, in the letters a test name takes.
std::string caseName(const ::testing::TestParamInfo<qsizetype>& info) {
  static const QRegularExpression kOthers(QStringLiteral("[^A-Za-z0-9]+"));
  QString name = hostileRepositories().at(info.param).what;
  return name.replace(kOthers, QStringLiteral("_")).toStdString();
}

std::vector<qsizetype> repositoriesTheConfinementHolds() {
  std::vector<qsizetype> held;
  const QList<HostileRepository> all = hostileRepositories();
  for (qsizetype i = 0; i < all.size(); ++i)
    if (all[i].confinementCannotHold.isEmpty()) held.push_back(i);
  return held;
}

INSTANTIATE_TEST_SUITE_P(Repositories, HostileVaultTest,
                         ::testing::Range(qsizetype(0), hostileRepositories().size()), caseName);
INSTANTIATE_TEST_SUITE_P(Repositories, HostileVaultConfinedTest,
                         ::testing::ValuesIn(repositoriesTheConfinementHolds()), caseName);

}  // namespace
}  // namespace brevio
