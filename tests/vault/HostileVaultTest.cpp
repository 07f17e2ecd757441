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

#include <gtest/gtest.h>

#include <unistd.h>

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

class HostileVaultTest : public ::testing::Test {
 protected:
  HostileVaultTest() {
    VaultGit::resetForTesting();
    VaultGit::setGitProcessProbeForTesting([] { return false; });
  }
  ~HostileVaultTest() override { VaultGit::setGitProcessProbeForTesting({}); }

  void runTable(Layer layer);

  NarrowTemporaryFolder narrowTemp;
};

void HostileVaultTest::runTable(Layer layer) {
  const OneLayer standing(layer);
  for (const HostileRepository& c : hostileRepositories()) {
    const std::string what = c.what.toStdString();
    if (layer == Layer::confinementAlone && !c.confinementCannotHold.isEmpty()) continue;
    if (c.needsRoot && ::geteuid() != 0) {
      ADD_FAILURE() << what << ": needs root to hand a folder to another user";
      continue;
    }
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
      continue;
    }
    EXPECT_FALSE(ran) << what << "\n" << trace;
    EXPECT_FALSE(wroteOutside) << what << "\n" << snapshot(outside).join(u'\n').toStdString();
    EXPECT_TRUE(notesOnDisk) << what << "\n" << trace;
    if (layer == Layer::confinementAlone) {
      // The note is in the history or still waits for a commit.
      const bool committed = git(diverged.root(), {"log", "--all", "--format=%s"}).contains(QStringLiteral("Note C"));
      EXPECT_TRUE(committed || VaultGit::pendingPaths(diverged.root()).contains(QStringLiteral("meetings/c.md")))
          << what << "\n" << trace;
      continue;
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
}

TEST_F(HostileVaultTest, TheConfinementAloneRunsNothingWritesNothingOutsideAndLosesNoNote) {
  if (LandlockRuleset::kernelAbi() <= 0) GTEST_SKIP() << "the kernel offers no Landlock";
  runTable(Layer::confinementAlone);
}

TEST_F(HostileVaultTest, TheCheckAloneRunsNothingLosesNoNoteAndRefusesWithItsCause) { runTable(Layer::checkAlone); }

}  // namespace
}  // namespace brevio
