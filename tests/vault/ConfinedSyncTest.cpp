// Ordinary notes folders keep committing and syncing with git confined: the
// app's own, a clone of a bare repository on this machine, a remote over
// https that asks for the password the user's credential helper gives, and a
// remote over ssh with its known-hosts entry written. The temporary folder is
// narrowed, so git writes only where the confinement lets it.

#include "ConfinedGit.h"
#include "GitFixtures.h"
#include "LoopbackHttpsGit.h"
#include "LoopbackSshd.h"
#include "RealGitDaemon.h"

#include "platform/core/Log.h"
#include "support/TestSupport.h"
#include "vault/GitConfinement.h"
#include "vault/VaultGit.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <functional>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace test;

class ConfinedSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (LandlockRuleset::kernelAbi() <= 0) GTEST_SKIP() << "the kernel offers no Landlock";
    VaultGit::resetForTesting();
    VaultGit::setGitProcessProbeForTesting([] { return false; });
  }
  void TearDown() override { VaultGit::setGitProcessProbeForTesting({}); }

  NarrowTemporaryFolder narrowTemp;
};

TEST_F(ConfinedSyncTest, TheAppsOwnVaultCommitsAndMovesANoteToTheTrash) {
  const QString vault = makeTempFolder(QStringLiteral("vault"));
  ASSERT_TRUE(writeFile(vault + "/meetings/a.md", "A\n"));
  commitAndWait({"meetings/a.md"}, "Note A", vault);
  ASSERT_TRUE(writeFile(vault + "/meetings/b.md", "B\n"));
  commitAndWait({"meetings/b.md"}, "Note B", vault);
  EXPECT_EQ(subjects(vault), (QStringList{"Note B", "Note A"}));
  VaultGit::TrashOutcome outcome = VaultGit::TrashOutcome::failed;
  VaultGit::queue().post([&] { outcome = VaultGit::trash("meetings/a.md", vault, [] { return true; }, ".trash/a.md", "Trash"); });
  VaultGit::queue().drain();
  EXPECT_EQ(outcome, VaultGit::TrashOutcome::committed);
  EXPECT_TRUE(QFile::exists(vault + "/.trash/a.md"));
  EXPECT_TRUE(VaultGit::pendingPaths(vault).isEmpty());
}

TEST_F(ConfinedSyncTest, ACloneOfABareRepositoryOnThisMachineSyncs) {
  const QString bare = servedRepository(makeTempFolder(QStringLiteral("origin")));
  expectNoteCSyncsAfterAnotherMachine(bare, bare);
}

TEST_F(ConfinedSyncTest, AnHttpsRemoteThatAsksForAPasswordSyncsWithTheOneTheCredentialHelperGives) {
  const QString served = makeTempFolder(QStringLiteral("served"));
  const QString bare = servedRepository(served);
  LoopbackHttpsGit server(served, QStringLiteral("tavlin"), QStringLiteral("s3cret"));
  ASSERT_TRUE(server.listening()) << server.problem().toStdString();
  const UserGitConfig user({});
  // The test's own git would take a certificate file named in its
  // environment over the user's settings.
  const QByteArray savedCertificates = qgetenv("GIT_SSL_CAINFO");
  qunsetenv("GIT_SSL_CAINFO");
  const auto restore = qScopeGuard([&] {
    if (!savedCertificates.isEmpty()) qputenv("GIT_SSL_CAINFO", savedCertificates);
  });
  const QString home = QDir::homePath();
  ASSERT_TRUE(writeFile(home + "/.gitconfig",
                        ("[http]\n\tsslCAInfo = " + server.certificateFile() + "\n[credential]\n\thelper = store\n").toUtf8()));
  const QByteArray saved = ("https://tavlin:s3cret@127.0.0.1:" + server.baseUrl().section(u':', 2).section(u'/', 0, 0) + "\n").toUtf8();
  ASSERT_TRUE(writeFile(home + "/.git-credentials", saved));

  ASSERT_TRUE(writeFile(home + "/.git-credentials", saved + QByteArray(saved).replace("127.0.0.1", "localhost")));
  // By its address, and by its name, for which git connects to the
  // addresses the look judged.
  for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
    SCOPED_TRACE(host.toStdString());
    int challengedBefore = 0, admittedBefore = 0;
    const QString base = server.baseUrl().replace(QStringLiteral("127.0.0.1"), host);
    expectNoteCSyncsAfterAnotherMachine(base + QStringLiteral("notes.git"), bare, [&](const QString&) {
      challengedBefore = server.challenged();
      admittedBefore = server.admitted();
    });
    // The confined pull and push were asked for the password and gave it.
    EXPECT_GT(server.challenged(), challengedBefore);
    EXPECT_GT(server.admitted(), admittedBefore);
  }
  QFile credentials(home + "/.git-credentials");
  ASSERT_TRUE(credentials.open(QIODevice::ReadOnly));
  // The password is still saved; the confined helper cannot rewrite the file.
  const QByteArray kept = credentials.readAll();
  EXPECT_TRUE(kept.contains("https://tavlin:s3cret@127.0.0.1")) << kept.toStdString();
}

// One remote, one way to a folder of this computer and the other through
// git's daemon, which takes a service by its name and refuses any other
// request: the vault's own far-side programs go only the folder's way.
TEST_F(ConfinedSyncTest, ARemoteWithAFolderOneWayAndGitsDaemonTheOtherSyncs) {
  for (const bool pushedThroughTheDaemon : {true, false}) {
    SCOPED_TRACE(pushedThroughTheDaemon ? "pushed through the daemon" : "fetched through the daemon");
    const QString served = makeTempFolder(QStringLiteral("served"));
    const QString bare = servedRepository(served);
    const RealGitDaemon daemon(served);
    ASSERT_TRUE(daemon.running()) << daemon.problem().toStdString();
    const QString throughTheDaemon = daemon.address(QStringLiteral("notes.git"));
    expectNoteCSyncsAfterAnotherMachine(pushedThroughTheDaemon ? bare : throughTheDaemon, bare, [&](const QString& vault) {
      git(vault, {"config", "remote.origin.pushurl", pushedThroughTheDaemon ? throughTheDaemon : bare});
    });
  }
}

TEST_F(ConfinedSyncTest, AnSshRemoteOnLoopbackSyncsWithItsKnownHostsEntry) {
  LoopbackSshd sshd;
  if (!sshd.accountHasLoginShell()) GTEST_SKIP() << "this account has no login shell, so ssh runs nothing for it";
  ASSERT_TRUE(sshd.running()) << sshd.problem().toStdString();
  const QString bare = servedRepository(makeTempFolder(QStringLiteral("served")));
  const UserGitConfig user({});
  const QString home = QDir::homePath();
  const QString knownHosts = home + "/.ssh/known_hosts";
  ASSERT_TRUE(writeFile(knownHosts, (sshd.knownHostsLine() + "\n").toUtf8()));
  // The user's own ssh command: their key (in ~/.ssh, the only folder of the
  // home confined ssh reads), their known hosts, no prompts.
  const QString key = home + "/.ssh/id_loopback";
  ASSERT_TRUE(QFile::copy(sshd.clientKey(), key));
  ASSERT_TRUE(QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  ASSERT_TRUE(writeFile(home + "/.gitconfig", ("[core]\n\tsshCommand = ssh -F /dev/null -o BatchMode=yes -o IdentitiesOnly=yes -i " +
                                               key + " -o UserKnownHostsFile=" + knownHosts + "\n")
                                                  .toUtf8()));
  expectNoteCSyncsAfterAnotherMachine(sshd.address() + bare, bare);
}

}  // namespace
}  // namespace brevio
