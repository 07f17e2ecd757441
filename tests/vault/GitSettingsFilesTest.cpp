// The settings files git reads for the notes folder, as git in the notes
// folder lists them (includes, conditional ones too), and a user whose
// settings live in files outside ~/.gitconfig and ~/.config/git keeps
// committing and syncing.

#include "GitFixtures.h"

#include "platform/core/Log.h"
#include "support/TestSupport.h"
#include "vault/GitSettingsFiles.h"
#include "vault/VaultGit.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace test;

QStringList filesOf(const QList<ListedGitSetting>& listed, const QString& key) {
  QStringList files;
  for (const ListedGitSetting& setting : listed) {
    if (setting.key == key) files << setting.file;
  }
  return files;
}

// A user's home whose ~/.gitconfig includes a dotfiles repository's file
// (which includes one more beside it and names an ignore file), one file
// for the notes folder alone, one for another folder (not there), one for
// repositories with a remote under `origin`.
QByteArray dotfilesSettings(const QString& home, const QString& vault, const QString& origin) {
  EXPECT_TRUE(writeFile(home + "/dotfiles/gitconfig",
                        "[include]\n\tpath = nested.gitconfig\n[core]\n\texcludesFile = ~/dotfiles/gitignore\n"));
  EXPECT_TRUE(writeFile(home + "/dotfiles/nested.gitconfig", ""));
  EXPECT_TRUE(writeFile(home + "/dotfiles/gitignore", "*.tmp\n"));
  EXPECT_TRUE(writeFile(home + "/notes.gitconfig", "[user]\n\tname = Ana\n\temail = ana@notes.example.invalid\n"));
  EXPECT_TRUE(writeFile(home + "/remote.gitconfig", "[pull]\n\trebase = true\n"));
  return ("[include]\n\tpath = ~/dotfiles/gitconfig\n"
          "[includeIf \"gitdir:" + vault + "/\"]\n\tpath = notes.gitconfig\n"
          "[includeIf \"gitdir:/elsewhere/\"]\n\tpath = /elsewhere/never.gitconfig\n"
          "[includeIf \"hasconfig:remote.*.url:" + origin + "\"]\n\tpath = ~/remote.gitconfig\n")
      .toUtf8();
}

TEST(GitSettingsFiles, GitInTheNotesFolderNamesEveryFileItReadsAndEveryIncludeWhateverItsCondition) {
  const QString vault = makeTempFolder(QStringLiteral("vault"));
  const QString origin = makeTempFolder(QStringLiteral("origin"));
  git(vault, {"init", "-q"});
  git(vault, {"remote", "add", "origin", origin});
  const UserGitConfig user("");
  const QString home = QDir::homePath();
  ASSERT_TRUE(writeFile(home + "/.gitconfig", dotfilesSettings(home, vault, origin)));
  const QList<ListedGitSetting> here = usersGitSettingsIn(vault);
  const QList<ListedGitSetting> outside = usersGitSettingsIn(vault + "/not made yet");

  const QStringList files = settingsFilesOf(here, home);
  for (const QString& expected :
       {home + "/.gitconfig", home + "/dotfiles/gitconfig", home + "/dotfiles/nested.gitconfig",
        home + "/dotfiles/gitignore", home + "/notes.gitconfig", QStringLiteral("/elsewhere/never.gitconfig"),
        home + "/remote.gitconfig"}) {
    EXPECT_TRUE(files.contains(expected)) << expected.toStdString() << " not in " << files.join(u' ').toStdString();
  }
  // git applied the conditions as it does in the notes folder: the file for
  // this folder and the one for its remote were read there, and only there.
  EXPECT_EQ(filesOf(here, "user.email"), QStringList{home + "/notes.gitconfig"});
  EXPECT_EQ(filesOf(here, "pull.rebase"), QStringList{home + "/remote.gitconfig"});
  EXPECT_EQ(filesOf(outside, "user.email"), QStringList{});
  EXPECT_EQ(filesOf(outside, "pull.rebase"), QStringList{});
  // The notes folder's own settings are listed, and are no file of the user's.
  EXPECT_EQ(filesOf(here, "remote.origin.url"), QStringList{vault + "/.git/config"});
  EXPECT_FALSE(files.contains(vault + "/.git/config"));
}

TEST(GitSettingsFiles, ANewIncludeIsSeenAtTheNextLook) {
  const QString vault = makeTempFolder(QStringLiteral("vault"));
  git(vault, {"init", "-q"});
  const UserGitConfig user("[user]\n\tname = Ana\n");
  const QString home = QDir::homePath();
  const QStringList before = settingsFilesOf(usersGitSettingsIn(vault), home);
  ASSERT_TRUE(appendFile(home + "/.gitconfig", "[include]\n\tpath = ~/more.gitconfig\n"));
  ASSERT_TRUE(writeFile(home + "/more.gitconfig", "[core]\n\tquotePath = false\n"));
  const QList<ListedGitSetting> after = usersGitSettingsIn(vault);
  EXPECT_TRUE(before.contains(home + "/.gitconfig"));
  EXPECT_FALSE(before.contains(home + "/more.gitconfig"));
  EXPECT_TRUE(settingsFilesOf(after, home).contains(home + "/more.gitconfig"));
  EXPECT_EQ(filesOf(after, "core.quotepath"), QStringList{home + "/more.gitconfig"});
}

TEST(GitSettingsFiles, CertificatesAreTheUsersAndTheSystemsAbsoluteOrHomePathsOnly) {
  const QString home = QStringLiteral("/home/ana");
  const QList<ListedGitSetting> listed = {
      {"global", "/home/ana/.gitconfig", "http.sslcainfo", "~/certs/ca.pem"},
      {"global", "/home/ana/.gitconfig", "http.https://git.example.invalid/.sslcert", "/etc/ssl/mine.pem"},
      {"system", "/etc/gitconfig", "http.sslcapath", "/etc/ssl/certs"},
      {"global", "/home/ana/.gitconfig", "http.sslkey", "relative.key"},  // of git's working folder: none meant
      {"local", "/notes/.git/config", "http.sslcainfo", "/home/ana/.ssh/id_ed25519"},  // the folder's, never
      {"global", "/home/ana/.gitconfig", "http.proxy", "/not/a/file"},
      {"global", "/home/ana/.gitconfig", "http.sslcainfo", "~/certs/ca.pem"},
  };
  EXPECT_EQ(certificateFilesOf(listed, home),
            (QStringList{"/home/ana/certs/ca.pem", "/etc/ssl/mine.pem", "/etc/ssl/certs"}));
}

// The user's settings in a dotfiles repository and behind conditional
// includes: git under the notes folder's confinement reads them all (where
// one it could not open stopped every git there), so the note is committed
// and synced, and the ignore file they name keeps the user's scratch file
// out of the commit.
TEST(GitSettingsFiles, SettingsInFilesOutsideTheUsualPlacesKeepTheNotesCommittingAndSyncing) {
  VaultGit::resetForTesting();
  DivergedVault diverged = divergedVault();
  const UserGitConfig user("");
  ASSERT_TRUE(writeFile(QDir::homePath() + "/.gitconfig",
                        dotfilesSettings(QDir::homePath(), diverged.root(), diverged.origin)));
  diverged.folder->write("meetings/scratch.tmp", QByteArray("mine\n"));
  const QString log = commitNoteC(diverged);
  EXPECT_EQ(subjects(diverged.origin), (QStringList{"Note C", "From the other machine", "Note A"})) << log.toStdString();
  EXPECT_FALSE(filesOfHead(diverged.root()).contains(QStringLiteral("meetings/scratch.tmp"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("unable to access"))) << log.toStdString();
}

}  // namespace
}  // namespace brevio
