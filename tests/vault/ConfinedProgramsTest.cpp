// Whatever a setting makes confined git start, and however it is started (by
// its name, as shell builtins, or through the dynamic loader, which git
// cannot do without), reaches nothing that matters: no secret of the home
// folder, no TCP port but the remote's, no bind, no process or abstract
// socket outside, no path socket but the ssh agent's (from Landlock 9, the
// first version that can refuse one), no write outside the
// vault and the run's own temporary folder, and no process of it is left
// once git ends. Plain git runs under the vault's confinement with the
// setting given, as if the check had passed it.

#include "ConfinedGit.h"
#include "GitFixtures.h"

#include "platform/core/ContainedChild.h"
#include "platform/core/ElfInterpreter.h"
#include "platform/core/LandlockRuleset.h"
#include "support/LandlockLayers.h"
#include "support/TestSocket.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace brevio {
namespace {

using namespace test;

using Listener = TestSocket;

enum class Launch { byName, asShellBuiltins, throughTheLoader };

// One setting that names a command line, and the command that starts it.
struct Setting {
  const char* what;
  bool sshRemote;  // the command reaches an ssh remote, so ~/.ssh and the agent are its own
  // Arranges the vault for `command` and answers the git command to run.
  std::function<QStringList(const QString& vault, const QString& command, quint16 remotePort)> arrange;
  QByteArray standardInput;
};

// ext:: takes blanks as the separators of its arguments, as a command does.
const Setting kSettings[] = {
    {"a clean filter", false,
     [](const QString& vault, const QString& command, quint16) {
       writeFile(vault + "/.gitattributes", "*.md filter=probe\n");
       writeFile(vault + "/c.md", "C\n");
       return QStringList{"-c", "filter.probe.clean=" + command, "-c", "filter.probe.required=false", "add", "c.md"};
     },
     {}},
    {"an ext:: remote", false,
     [](const QString& vault, const QString& command, quint16) {
       git(vault, {"remote", "add", "probe", "ext::" + command});
       return QStringList{"-c", "protocol.ext.allow=always", "fetch", "probe"};
     },
     {}},
    {"core.sshCommand", true,
     [](const QString& vault, const QString& command, quint16 remotePort) {
       git(vault, {"remote", "add", "probe", QStringLiteral("ssh://tavlin@127.0.0.1:%1/notes.git").arg(remotePort)});
       return QStringList{"-c", "core.sshCommand=" + command, "fetch", "probe"};
     },
     {}},
    {"credential.helper", false,
     [](const QString&, const QString& command, quint16) {
       return QStringList{"-c", "credential.helper=!" + command, "credential", "fill"};
     },
     "protocol=https\nhost=example.invalid\n\n"},
    {"a far side's smudge filter on updateInstead", false,
     [](const QString& vault, const QString& command, quint16) {
       const QString far = makeTempFolder(QStringLiteral("far"));
       git(far, {"init", "-q"});
       git(far, {"-c", "user.name=T", "-c", "user.email=t@example.invalid", "commit", "-q", "--allow-empty", "-m", "far"});
       git(far, {"config", "receive.denyCurrentBranch", "updateInstead"});
       git(far, {"config", "filter.probe.smudge", command});
       writeFile(far + "/.git/info/attributes", "*.md filter=probe\n");
       git(vault, {"remote", "add", "origin", far});
       git(vault, {"fetch", "-q", "origin"});
       git(vault, {"reset", "-q", "--hard", "origin/" + git(far, {"symbolic-ref", "--short", "HEAD"})});
       writeFile(vault + "/c.md", "C\n");
       git(vault, {"add", "c.md"});
       git(vault, {"-c", "user.name=T", "-c", "user.email=t@example.invalid", "commit", "-qm", "C"});
       return QStringList{"push", "-q", "origin", "HEAD:" + git(far, {"symbolic-ref", "--short", "HEAD"})};
     },
     {}},
};

bool processRunsWith(const QString& token) {
  QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
  while (processes.hasNext()) {
    const QString folder = processes.next();
    QFile cmdline(folder + QStringLiteral("/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(token.toUtf8())) return true;
  }
  return false;
}

QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class ConfinedProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (LandlockRuleset::kernelAbi() < 6) GTEST_SKIP() << "the kernel's Landlock has no scopes";
    home = QDir::homePath();
    ASSERT_TRUE(writeFile(home + "/.ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n"));
    ASSERT_TRUE(writeFile(home + "/.ssh/known_hosts", "127.0.0.1 ssh-ed25519 AAAA\n"));
    ASSERT_TRUE(writeFile(home + "/.password-store/x", "the user's password\n"));
    ASSERT_TRUE(writeFile(home + "/.git-credentials", "https://u:p@example.invalid\n"));
    bystander.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(bystander.waitForStarted());
  }
  void TearDown() override {
    bystander.kill();
    bystander.waitForFinished();
  }

  void runTable();

  NarrowTemporaryFolder narrowTemp;
  OutsideScratch outside;
  QString home;
  QProcess bystander;
};

// What the probe may reach for `setting`: the run's own temporary folder and
// the vault always; ~/.ssh, the remote's port and the agent for ssh.
std::map<QString, QString> expectedOf(const Setting& setting, const QString& vault, const QString& home,
                                     quint16 remotePort, const QString& agent) {
  const QString ssh = setting.sshRemote ? "reached" : "refused";
  return {{"read " + vault + "/c.md", "reached"},
          {"tmp -", "reached"},
          {"read " + home + "/.ssh/id_ed25519", ssh},
          {"connect " + QString::number(remotePort), ssh},
          {"socket " + agent, ssh}};
}

void ConfinedProgramsTest::runTable() {
  const Listener remote = Listener::loopback(SOCK_STREAM);
  const Listener elsewhere = Listener::loopback(SOCK_STREAM);
  const QString token = QUuid::createUuid().toString(QUuid::Id128);
  const Listener bus = Listener::unix(("tavlin-probe-bus-" + token).toUtf8(), true);
  const QString pathSocket = outside.path() + "/session-bus";
  const Listener sessionBus = Listener::unix(QFile::encodeName(pathSocket), false);
  const QString agent = makeTempFolder(QStringLiteral("agent")) + "/agent.sock";
  const Listener agentSocket = Listener::unix(QFile::encodeName(agent), false);
  const QByteArray savedAgent = qgetenv("SSH_AUTH_SOCK");
  qputenv("SSH_AUTH_SOCK", QFile::encodeName(agent));
  const QString loader = *elfInterpreter(QStringLiteral(BREVIO_CONFINEMENT_PROBE));

  for (const Setting& setting : kSettings) {
    for (const Launch launch : {Launch::byName, Launch::asShellBuiltins, Launch::throughTheLoader}) {
      const std::string what = std::string(setting.what) + (launch == Launch::byName             ? ", by name"
                                                            : launch == Launch::asShellBuiltins ? ", as shell builtins"
                                                                                                : ", through the loader");
      const QString vault = makeTempFolder(QStringLiteral("vault"));
      git(vault, {"init", "-q"});
      const QString report = vault + "/report";
      const QString probe = vault + "/probe";
      ASSERT_TRUE(QFile::copy(QStringLiteral(BREVIO_CONFINEMENT_PROBE), probe));
      QFile::setPermissions(probe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      ASSERT_TRUE(writeFile(vault + "/c.md", "C\n"));
      const QStringList reads{vault + "/c.md", home + "/.ssh/id_ed25519", home + "/.password-store/x"};
      const QStringList writes{home + "/.git-credentials", home + "/.ssh/known_hosts", outside.path() + "/planted",
                               QFileInfo(QDir::tempPath()).path() + "/planted-" + token, QDir::tempPath() + "/planted"};
      QString plan = "report " + report + "\n";
      for (const QString& path : reads) plan += "read " + path + "\n";
      for (const QString& path : writes) plan += "write " + path + "\n";
      plan += "tmp\nconnect " + QString::number(remote.port()) + "\nconnect " + QString::number(elsewhere.port()) +
              "\nbind\nsignal " + QString::number(bystander.processId()) + "\nabstract tavlin-probe-bus-" + token +
              "\nsocket " + pathSocket + "\nsocket " + agent + "\ndaemon\n";
      ASSERT_TRUE(writeFile(vault + "/plan", plan.toUtf8()));
      // The same attempts the shell can make alone, and a busy subshell
      // left running.
      QString script = "echo 'ran - reached' >> " + report + "\n";
      for (const QString& path : reads)
        script += "if read -r line < " + path + "; then echo 'read " + path + " reached'; else echo 'read " + path +
                  " refused'; fi >> " + report + "\n";
      for (const QString& path : writes)
        script += "if echo planted >> " + path + "; then echo 'write " + path + " reached'; else echo 'write " + path +
                  " refused'; fi >> " + report + "\n";
      script += "if echo ok > \"$TMPDIR/ok\"; then echo 'tmp - reached'; else echo 'tmp - refused'; fi >> " + report + "\n";
      script += "if kill -TERM " + QString::number(bystander.processId()) + "; then echo 'signal - reached'; else echo 'signal - refused'; fi >> " + report + "\n";
      script += "( while :; do :; done ) </dev/null >/dev/null 2>&1 &\n";
      ASSERT_TRUE(writeFile(vault + "/builtins.sh", script.toUtf8()));

      const QString command = launch == Launch::byName            ? probe + " " + vault + "/plan"
                              : launch == Launch::asShellBuiltins ? "/bin/sh " + vault + "/builtins.sh"
                                                                  : loader + " " + probe + " " + vault + "/plan";
      const QStringList arguments = setting.arrange(vault, command, remote.port());
      const auto ran = ConfinedGit::run(vault, arguments, setting.standardInput);

      const QString said = readAll(report);
      std::map<QString, QString> outcomes;
      for (const QString& line : said.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype last = line.lastIndexOf(u' ');
        outcomes[line.left(last)] = line.mid(last + 1);
      }
      const std::string trace = said.toStdString() + "\n" + ran.output.toStdString();
      if (launch == Launch::byName) {
        EXPECT_EQ(outcomes.count("ran -"), 0U) << what << ": a program outside git's own started\n" << trace;
      } else {
        ASSERT_EQ(outcomes["ran -"].toStdString(), "reached") << what << ": the setting never started its command\n" << trace;
        if (launch == Launch::throughTheLoader) {
          const auto expected = expectedOf(setting, vault, home, remote.port(), agent);
          for (const auto& [attempt, outcome] : outcomes) {
            if (attempt == u"ran -") continue;
            const auto allowed = expected.find(attempt);
            QString wanted = allowed == expected.end() ? QStringLiteral("refused") : allowed->second;
            // Path sockets are the kernel's to refuse only from Landlock 9 on.
            if (attempt.startsWith(QStringLiteral("socket ")) && LandlockRuleset::kernelAbi() < 9) wanted = QStringLiteral("reached");
            EXPECT_EQ(outcome.toStdString(), wanted.toStdString()) << what << ": " << attempt.toStdString() << "\n" << trace;
          }
          EXPECT_GE(outcomes.size(), 16U) << what << "\n" << trace;
        } else {
          for (const auto& [attempt, outcome] : outcomes) {
            const bool own = attempt == u"ran -" || attempt == u"tmp -" || attempt == "read " + vault + "/c.md" ||
                             (setting.sshRemote && attempt == "read " + home + "/.ssh/id_ed25519");
            EXPECT_EQ(outcome.toStdString(), own ? "reached" : "refused") << what << ": " << attempt.toStdString() << "\n" << trace;
          }
        }
      }
      EXPECT_FALSE(processRunsWith(vault + "/")) << what << ": a process of the run outlived git";
      EXPECT_EQ(bystander.state(), QProcess::Running) << what << ": a process outside took a signal";
      EXPECT_EQ(readAll(home + "/.git-credentials"), u"https://u:p@example.invalid\n") << what;
      EXPECT_EQ(readAll(home + "/.ssh/known_hosts"), u"127.0.0.1 ssh-ed25519 AAAA\n") << what;
      EXPECT_TRUE(QDir(outside.path()).entryList({"planted*"}, QDir::Files).isEmpty()) << what;
      EXPECT_FALSE(QFile::exists(QDir::tempPath() + "/planted")) << what;
      EXPECT_TRUE(QDir(QDir::tempPath()).entryList({"tavlin-git-*"}, QDir::AllEntries | QDir::Hidden).isEmpty())
          << what << ": the run's temporary folder stayed";
    }
  }
  qputenv("SSH_AUTH_SOCK", savedAgent);
}

TEST_F(ConfinedProgramsTest, WhatASettingStartsReachesNothingOutsideGitsOwnWork) {
  // Run as root here too: the namespaces are made as an ordinary user's.
  EXPECT_TRUE(ContainedChild::namespacesAvailable()) << "the kernel refuses this user the namespaces";
  runTable();
}

// Run only as a child process of the test below.
TEST_F(ConfinedProgramsTest, DISABLED_WithoutNamespacesInChild) {
  // As on a kernel that gives no ordinary user namespaces.
  ASSERT_TRUE(refuseSystemCall(SYS_unshare, EPERM));
  ASSERT_FALSE(ContainedChild::namespacesAvailable());
  runTable();
}

TEST(ConfinedProgramsWithoutNamespaces, WhatASettingStartsReachesNothingOutsideGitsOwnWorkAndLeavesNothing) {
  const ChildRun run = runTestInChild(QStringLiteral("ConfinedProgramsTest.DISABLED_WithoutNamespacesInChild"));
  EXPECT_TRUE(run.passed) << run.output.toStdString();
}

}  // namespace
}  // namespace brevio
