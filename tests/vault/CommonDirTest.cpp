// git is named its repository whole (the folder, its common folder and the
// work tree), so a commondir file written into .git after the check judged
// it, between the judgement and any command of a sync, sends git to no other
// repository: every command reads the judged repository's settings, or does
// not start, and nothing the other repository's settings name runs. With
// each layer alone, too.

#include "GitFixtures.h"
#include "GitLayersForTesting.h"

#include "platform/core/ElfInterpreter.h"
#include "support/TestSupport.h"
#include "vault/GitConfinement.h"
#include "vault/VaultGit.h"
#include "vault/VaultRepositoryCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;
using namespace test;

// A repository whose settings fetch from and push to a program that leaves
// `marker`, and name another committer.
QString hostileCommonFolder(const QString& marker) {
  const QString folder = makeTempFolder(QStringLiteral("common")) + "/other.git";
  git(QDir::tempPath(), {"init", "-q", "--bare", folder});
  const QString loader = *elfInterpreter(QStringLiteral("/usr/bin/touch"));
  writeFile(folder + "/config", ("[core]\n\trepositoryformatversion = 0\n\tbare = false\n[user]\n\temail = other@example.invalid\n"
                                 "[remote \"origin\"]\n\turl = ext::" + loader + " /usr/bin/touch " + marker +
                                 "\n\tfetch = +refs/heads/*:refs/remotes/origin/*\n[protocol]\n\tallow = always\n")
                                    .toUtf8());
  return folder;
}

TEST(CommonDir, ACommondirWrittenAfterTheJudgementIsReadByNoCommandOfASync) {
  struct Layers {
    const char* what;
    bool checkOff;
    bool confinementOff;
  };
  const QList<QStringList> sync{
      {"config", "user.email"},
      {"status", "--porcelain", "-z", "--", "meetings/"},
      {"add", "-f", "--", "meetings/c.md"},
      {"commit", "-q", "-m", "Note C", "--", "meetings/c.md"},
      {"remote"},
      {"rev-parse", "--abbrev-ref", "@{u}"},
      {"-c", "fetch.unpackLimit=1", "fetch", "-q"},
      {"rev-parse", "--git-common-dir"},
      {"push", "-q"},
  };
  for (const Layers& layers : {Layers{"both layers", false, false}, Layers{"the check switched off", true, false},
                               Layers{"the confinement switched off", false, true}}) {
    VaultGit::resetForTesting();
    switchGitCheckOff(layers.checkOff);
    switchGitConfinementOff(layers.confinementOff);
    const DivergedVault d = divergedVault();
    const QString marker = d.root() + "/PWNED";
    const QString other = hostileCommonFolder(marker);
    d.folder->write("meetings/c.md", QByteArray("C\n"));
    const QString gitDir = QFileInfo(d.root() + "/.git").absoluteFilePath();
    for (const QStringList& command : sync) {
      const std::string said = std::string(layers.what) + ": git " + command.join(u' ').toStdString();
      const RepositoryVerdict judged =
          layers.checkOff ? GitConfinement::settingsAsWritten(d.root()) : checkVaultRepository(d.root());
      ASSERT_FALSE(judged.refusal) << said;
      ASSERT_TRUE(writeFile(gitDir + "/commondir", QFile::encodeName(other)));
      const VaultGit::RunResult result = VaultGit::run(command, d.root(), 15s, {}, &judged);
      QFile::remove(gitDir + "/commondir");
      EXPECT_FALSE(QFile::exists(marker)) << said << "\n" << result.output.toStdString();
      EXPECT_FALSE(result.output.contains(QStringLiteral("other@example.invalid"))) << said;
      if (command.contains(QStringLiteral("--git-common-dir")) && result.ok) {
        EXPECT_EQ(QFileInfo(result.output.trimmed()).canonicalFilePath(), QFileInfo(gitDir).canonicalFilePath()) << said;
      }
    }
    // The judged repository is the one that was worked in.
    EXPECT_EQ(git(other, {"for-each-ref"}), QString()) << layers.what;
  }
  switchGitCheckOff(false);
  switchGitConfinementOff(false);
}

}  // namespace
}  // namespace brevio
