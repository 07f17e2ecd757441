// A remote over ssh that leads back to this computer runs git's far side
// under the user's own ssh server, outside any confinement of the app: it is
// judged as the folder it names, and its far side is handed the same
// overrides as a folder remote's, so that none of its hooks starts even where
// the check of its repository is switched off.

#include "ConfinedGit.h"
#include "GitFixtures.h"
#include "GitLayersForTesting.h"
#include "LoopbackSshd.h"

#include "platform/core/Log.h"
#include "support/TestSupport.h"
#include "vault/GitConfinement.h"
#include "vault/VaultGit.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace test;

// Every hook of `repository` leaves `marker` if it ever runs.
void traceHooksOf(const QString& repository, const QString& marker) {
  for (const char* hook : {"pre-receive", "update", "post-receive", "post-update", "reference-transaction"}) {
    traceProgram(repository + "/hooks/" + hook, marker);
  }
}

// The user's key for `sshd` and its known-hosts entry, in ~/.ssh, the only
// folder of the home confined ssh reads; the key's path, empty where it
// could not be put there.
QString usersLoopbackKey(const LoopbackSshd& sshd) {
  const QString home = QDir::homePath();
  const QString key = home + "/.ssh/id_loopback";
  QFile::remove(key);
  const bool placed = writeFile(home + "/.ssh/known_hosts", (sshd.knownHostsLine() + "\n").toUtf8()) &&
                      QFile::copy(sshd.clientKey(), key) &&
                      QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return placed ? key : QString();
}

TEST(SshBackHereTest, APushOverSshToThisComputerStartsNoHookOfTheFarSide) {
  LoopbackSshd sshd;
  if (!sshd.accountHasLoginShell()) GTEST_SKIP() << "this account has no login shell, so ssh runs nothing for it";
  ASSERT_TRUE(sshd.running()) << sshd.problem().toStdString();
  for (const bool checked : {true, false}) {
    VaultGit::resetForTesting();
    VaultGit::setGitProcessProbeForTesting([] { return false; });
    DivergedVault d = divergedVault();
    const QString marker = OutsideScratch().path() + "/PWNED";
    traceHooksOf(d.origin, marker);
    const UserGitConfig user({});
    const QString home = QDir::homePath();
    const QString key = usersLoopbackKey(sshd);
    ASSERT_FALSE(key.isEmpty());
    ASSERT_TRUE(writeFile(home + "/.gitconfig", ("[core]\n\tsshCommand = ssh -F /dev/null -o BatchMode=yes -o IdentitiesOnly=yes -i " +
                                                 key + " -o UserKnownHostsFile=" + home + "/.ssh/known_hosts\n")
                                                    .toUtf8()));
    git(d.root(), {"remote", "set-url", "origin", sshd.address() + d.origin});
    switchGitCheckOff(!checked);
    const QString said = commitNoteC(d);
    switchGitCheckOff(false);
    VaultGit::setGitProcessProbeForTesting({});
    EXPECT_FALSE(QFile::exists(marker)) << (checked ? "checked\n" : "unchecked\n") << said.toStdString();
    EXPECT_EQ(subjects(d.origin).value(0), QStringLiteral("Note C")) << said.toStdString();
  }
}

// What ssh says for a remote's host may change between the look before a
// sync and git's connection (a name server that answers otherwise the
// second time; here the user's ssh settings, which send the alias to this
// computer's sshd only under git, whose programs find git's own folder in
// their PATH). The connection is judged when git makes it: it is refused,
// with the sentence the library shows, and nothing reaches the far side.
TEST(SshBackHereTest, AnSshConnectionThatLeadsHereOnlyWhenGitMakesItIsRefused) {
  LoopbackSshd sshd;
  if (!sshd.accountHasLoginShell()) GTEST_SKIP() << "this account has no login shell, so ssh runs nothing for it";
  ASSERT_TRUE(sshd.running()) << sshd.problem().toStdString();
  VaultGit::resetForTesting();
  VaultGit::setGitProcessProbeForTesting([] { return false; });
  DivergedVault d = divergedVault();
  const QString marker = OutsideScratch().path() + "/PWNED";
  traceHooksOf(d.origin, marker);
  const UserGitConfig user({});
  const QString home = QDir::homePath();
  const QString key = usersLoopbackKey(sshd);
  ASSERT_FALSE(key.isEmpty());
  const QString port = sshd.address().section(u':', -1);
  const QString account = sshd.address().section(QStringLiteral("://"), 1).section(u'@', 0, 0);
  ASSERT_TRUE(writeFile(home + "/.ssh/config",
                        ("Match host box exec \"case $PATH in *git-core*) exit 0;; esac; exit 1\"\n"
                         "\tHostName 127.0.0.1\n\tPort " + port + "\n\tUser " + account + "\n"
                         "Host *\n\tBatchMode yes\n\tIdentitiesOnly yes\n\tIdentityFile " + key +
                         "\n\tUserKnownHostsFile " + home + "/.ssh/known_hosts\n")
                            .toUtf8()));
  ASSERT_TRUE(writeFile(home + "/.gitconfig", ("[core]\n\tsshCommand = ssh -F " + home + "/.ssh/config\n").toUtf8()));
  git(d.root(), {"remote", "set-url", "origin", "box:" + d.origin});
  const QString said = commitNoteC(d);
  VaultGit::setGitProcessProbeForTesting({});
  EXPECT_TRUE(said.contains("which is not where Tavlin judged the remote to lead")) << said.toStdString();
  EXPECT_TRUE(said.contains("on this computer")) << said.toStdString();
  EXPECT_FALSE(QFile::exists(marker)) << said.toStdString();
  EXPECT_NE(subjects(d.origin).value(0), QStringLiteral("Note C")) << said.toStdString();
}

}  // namespace
}  // namespace brevio
