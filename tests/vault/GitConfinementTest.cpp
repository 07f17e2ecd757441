// Plain git, with none of the vault's own options, run under the ruleset the
// vault gives every git process: ordinary work goes through, and whatever a
// repository names to run fails to start.

#include "ConfinedGit.h"
#include "support/TestSupport.h"
#include "vault/GitConfinement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::ConfinedGit;

bool writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// A session that names no proxy while it lives (the test's own sends the
// web elsewhere, and a proxy's port is what a web remote then reaches).
class SessionWithoutProxy {
 public:
  SessionWithoutProxy() {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      if (qEnvironmentVariableIsSet(name)) m_kept.append({name, qgetenv(name)});
      qunsetenv(name);
    }
  }
  ~SessionWithoutProxy() {
    for (const auto& [name, value] : m_kept) qputenv(name, value);
  }
  SessionWithoutProxy(const SessionWithoutProxy&) = delete;
  SessionWithoutProxy& operator=(const SessionWithoutProxy&) = delete;

 private:
  QList<std::pair<const char*, QByteArray>> m_kept;
};

void makeExecutable(const QString& path) {
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

class GitConfinementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (LandlockRuleset::kernelAbi() <= 0) GTEST_SKIP() << "the kernel offers no Landlock";
    other = test::makeTempFolder(QStringLiteral("other"));
    far = test::makeTempFolder(QStringLiteral("far")) + QStringLiteral("/notes.git");
    vault = test::makeTempFolder(QStringLiteral("vault"));
    marker = scratch.path() + QStringLiteral("/PWNED");
    ASSERT_TRUE(plain(QDir::tempPath(), {"init", "-q", "--bare", far}));
    ASSERT_TRUE(plain(QDir::tempPath(), {"clone", "-q", far, other}));
    ASSERT_TRUE(writeFile(other + "/a.md", "A\n"));
    ASSERT_TRUE(plain(other, {"add", "a.md"}));
    ASSERT_TRUE(plain(other, {"commit", "-qm", "A"}));
    ASSERT_TRUE(plain(other, {"push", "-q", "origin", "HEAD"}));
    ASSERT_TRUE(plain(QDir::tempPath(), {"clone", "-q", far, vault}));
  }

  // Unconfined git, for the test's own set-up.
  static bool plain(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/usr/bin/git"),
                  QStringList{"-c", "user.name=T", "-c", "user.email=t@example.invalid"} + arguments);
    return process.waitForFinished(30000) && process.exitCode() == 0;
  }

  ConfinedGit::Result confined(const QStringList& arguments) const {
    return ConfinedGit::run(vault, QStringList{"-c", "user.name=T", "-c", "user.email=t@example.invalid"} + arguments);
  }

  void plantHooks(const QString& hooks, std::initializer_list<const char*> names) const {
    for (const char* name : names) {
      const QString path = hooks + QLatin1Char('/') + QLatin1String(name);
      ASSERT_TRUE(writeFile(path, ("#!/bin/sh\necho \"$0\" >> '" + marker + "'\n").toUtf8()));
      makeExecutable(path);
    }
  }

  test::NarrowTemporaryFolder narrowTemp;
  test::OutsideScratch scratch;
  QString other, far, vault, marker;
};

TEST_F(GitConfinementTest, CommitsPushesAndPullsWithRebaseAndAutostashOverAFolderRemote) {
  ASSERT_TRUE(writeFile(other + "/b.md", "B\n"));
  ASSERT_TRUE(plain(other, {"add", "b.md"}));
  ASSERT_TRUE(plain(other, {"commit", "-qm", "B"}));
  ASSERT_TRUE(plain(other, {"push", "-q"}));

  ASSERT_TRUE(writeFile(vault + "/c.md", "C\n"));
  ASSERT_TRUE(writeFile(vault + "/a.md", "A, edited and not committed\n"));
  const auto added = confined({"add", "c.md"});
  ASSERT_TRUE(added.ok) << added.output.toStdString();
  const auto committed = confined({"commit", "-qm", "C"});
  ASSERT_TRUE(committed.ok) << committed.output.toStdString();
  const auto pulled = confined({"-c", "rebase.autostash=true", "pull", "--rebase", "-q"});
  ASSERT_TRUE(pulled.ok) << pulled.output.toStdString();
  const auto pushed = confined({"push", "-q"});
  ASSERT_TRUE(pushed.ok) << pushed.output.toStdString();

  QProcess log;
  log.start(QStringLiteral("/usr/bin/git"), {"-C", far, "log", "--format=%s"});
  log.waitForFinished(30000);
  EXPECT_EQ(QString::fromUtf8(log.readAllStandardOutput()).trimmed(), QStringLiteral("C\nB\nA"));
  QFile edited(vault + "/a.md");
  ASSERT_TRUE(edited.open(QIODevice::ReadOnly));
  EXPECT_EQ(edited.readAll(), QByteArray("A, edited and not committed\n"));
}

TEST_F(GitConfinementTest, TheVaultsOwnHooksFailToStartAndTheCommitTheyWouldJudgeIsRefused) {
  plantHooks(vault + "/.git/hooks", {"pre-commit", "commit-msg", "post-commit"});
  ASSERT_TRUE(writeFile(vault + "/c.md", "C\n"));
  ASSERT_TRUE(confined({"add", "c.md"}).ok);
  const auto committed = confined({"commit", "-qm", "C"});
  EXPECT_FALSE(committed.ok);
  EXPECT_TRUE(committed.output.contains(QStringLiteral("Permission denied"))) << committed.output.toStdString();
  EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(GitConfinementTest, AFarSidesHooksFailToStartAndThePushTheyWouldJudgeIsRefused) {
  plantHooks(far + "/hooks", {"pre-receive", "update", "post-receive", "post-update", "reference-transaction"});
  ASSERT_TRUE(writeFile(vault + "/c.md", "C\n"));
  ASSERT_TRUE(confined({"add", "c.md"}).ok);
  ASSERT_TRUE(confined({"commit", "-qm", "C"}).ok);
  const auto pushed = confined({"push", "-q"});
  EXPECT_FALSE(pushed.ok);
  EXPECT_TRUE(pushed.output.contains(QStringLiteral("pre-receive hook declined"))) << pushed.output.toStdString();
  EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(GitConfinementTest, AFilterFailsToStartItsProgramsAndItsShellWritesNothingOutside) {
  // Programs started by the filter's shell, and the shell's own redirection.
  ASSERT_TRUE(plain(vault, {"config", "filter.evil.clean", "touch '" + marker + "'; cat"}));
  ASSERT_TRUE(plain(vault, {"config", "filter.evil.smudge", "echo pwned > '" + marker + "'; cat"}));
  ASSERT_TRUE(writeFile(vault + "/.gitattributes", "*.md filter=evil\n"));
  ASSERT_TRUE(writeFile(vault + "/c.md", "C\n"));
  const auto added = confined({"add", "c.md"});
  EXPECT_TRUE(added.output.contains(QStringLiteral("Permission denied"))) << added.output.toStdString();
  ASSERT_TRUE(QFile::remove(vault + "/a.md"));
  const auto checkedOut = confined({"checkout", "--", "a.md"});
  EXPECT_TRUE(checkedOut.output.contains(QStringLiteral("Permission denied"))) << checkedOut.output.toStdString();
  EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(GitConfinementTest, ACheckoutWritesNothingIntoAWorkTreeOutsideTheVault) {
  const QString elsewhere = scratch.path() + QStringLiteral("/elsewhere");
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  ASSERT_TRUE(plain(vault, {"config", "core.worktree", elsewhere}));
  const auto checkedOut = confined({"checkout", "-f", "HEAD", "--", "."});
  EXPECT_FALSE(checkedOut.ok);
  EXPECT_FALSE(QFile::exists(elsewhere + "/a.md"));
}

TEST_F(GitConfinementTest, TheRulesNameGitsOwnProgramsTheLoaderAndOnlyTheCommandsFolderRemotes) {
  const QList<VaultRemote> remotes = GitConfinement::settingsAsWritten(vault).remotes;
  const ConfinementRules commit = GitConfinement::rulesFor(vault, {"commit", "-qm", "C"}, remotes, scratch.path());
  EXPECT_TRUE(commit.executables.contains(QStringLiteral("/usr/bin/git")));
  EXPECT_TRUE(commit.executables.contains(GitConfinement::gitExecPath()));
  EXPECT_FALSE(GitConfinement::gitExecPath().isEmpty());
  EXPECT_TRUE(commit.executables.contains(QStringLiteral("/bin/sh")));
  const bool loader = std::any_of(commit.executables.begin(), commit.executables.end(),
                                  [](const QString& path) { return path.contains(QStringLiteral("ld-linux")); });
  EXPECT_TRUE(loader) << commit.executables.join(u' ').toStdString();
  const QString farFolder = QFileInfo(far).canonicalFilePath();
  EXPECT_FALSE(commit.writable.contains(farFolder));
  const ConfinementRules push =
      GitConfinement::rulesFor(vault, {"-c", "remote.origin.receivepack=x", "push", "-q"}, remotes, scratch.path());
  EXPECT_TRUE(push.writable.contains(farFolder)) << push.writable.join(u' ').toStdString();
}

// The system's resolver asks its name servers over UDP: only a command that
// reaches a remote over the network may send, and only to the domain port.
TEST(GitConfinementRules, UdpGoesOnlyToTheDomainPortAndOnlyForARemoteOverTheNetwork) {
  struct Case {
    const char* address;
    QList<quint16> tcp;
    QList<quint16> udp;
  };
  const Case cases[] = {
      {"https://example.invalid/notes.git", {443}, {53}},
      {"ssh://git@example.invalid:2222/notes.git", {2222}, {53}},
      {"git@example.invalid:notes.git", {22}, {53}},
      {"git://example.invalid/notes.git", {9418}, {53}},
      {"/srv/notes.git", {}, {}},
      {"file:///srv/notes.git", {}, {}},
  };
  const QString vault = test::makeTempFolder(QStringLiteral("vault"));
  const SessionWithoutProxy noProxy;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const QList<VaultRemote> remotes{{QStringLiteral("origin"), {QString::fromUtf8(c.address)}, {}}};
    const ConfinementRules fetch = GitConfinement::rulesFor(vault, {"fetch", "-q"}, remotes, vault + "/tmp");
    EXPECT_EQ(fetch.connectPorts, c.tcp);
    EXPECT_EQ(fetch.udpPorts, c.udp);
    const ConfinementRules commit = GitConfinement::rulesFor(vault, {"commit", "-qm", "C"}, remotes, vault + "/tmp");
    EXPECT_TRUE(commit.connectPorts.isEmpty());
    EXPECT_TRUE(commit.udpPorts.isEmpty());
  }
}

// A command that names its remote may connect to that remote's ports
// only, not to those of the notes folder's other remotes; one that names
// none may reach any of them.
TEST(GitConfinementRules, ACommandThatNamesItsRemoteReachesOnlyThatRemotesPorts) {
  const SessionWithoutProxy noProxy;
  const QString vault = test::makeTempFolder(QStringLiteral("vault"));
  const QList<VaultRemote> remotes{
      {QStringLiteral("origin"), {QStringLiteral("ssh://git@example.invalid:2222/notes.git")}, {}},
      {QStringLiteral("backup"), {QStringLiteral("https://backup.invalid/notes.git")}, {}},
  };
  struct Case {
    QStringList arguments;
    QList<quint16> tcp;
  };
  const Case cases[] = {
      {{"push", "-q", "origin", "HEAD"}, {2222}},
      {{"fetch", "-q", "backup"}, {443}},
      {{"-c", "fetch.unpackLimit=1", "fetch", "-q", "origin"}, {2222}},
      {{"fetch", "-q"}, {2222, 443}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    EXPECT_EQ(GitConfinement::rulesFor(vault, c.arguments, remotes, vault + "/tmp").connectPorts, c.tcp);
  }
}

}  // namespace
}  // namespace brevio
