// git's confinement takes the strongest form each kernel and policy allows
// and never stops the notes folder syncing: on Landlock capped at each
// version from 1 to this kernel's, with user namespaces refused at each step
// of their set-up, under seccomp filters that answer EPERM or ENOSYS for the
// calls the confinement and the notes folder use (close_range among them),
// and with no Landlock at all, a commit, a fetch and a push work against a
// folder remote, git's daemon and (on the Landlock rows) ssh through an
// agent, the listings of a notes folder larger than a pipe holds come whole,
// and the log says once which form stands. Each row runs as root and as an
// ordinary user.

#include "ConfinedGit.h"
#include "GitFixtures.h"
#include "LoopbackSshd.h"
#include "RealGitDaemon.h"

#include "platform/core/ContainedChild.h"
#include "platform/core/ElfInterpreter.h"
#include "platform/core/LandlockRuleset.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "support/LandlockLayers.h"
#include "support/TestSupport.h"
#include "vault/VaultGit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <iostream>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brevio {
namespace {

using namespace test;
using Step = ContainedChild::Step;

struct Form {
  std::string name;
  int landlockCap = -1;  // -1: the kernel's own version
  Step refusedStep = Step::none;
  std::vector<std::pair<long, int>> refusedCalls;  // system call, errno
  QString logged;                                  // said once in the log, where not empty
};

const QString kNoLandlock = QStringLiteral(
    "The kernel offers no Landlock, so git in the notes folder runs without the kernel's confinement: only Tavlin's own "
    "check of the repository keeps it from starting programs.");

QString withoutNamespaces(const QString& why) {
  return QStringLiteral(
             "Tavlin can make no user namespace for git here (%1), so git in the notes folder runs under a subreaper "
             "instead and reads its settings files themselves: a change to them while git runs stops that git and the "
             "rest of the run.")
      .arg(why);
}

// The newest Landlock version there is; rows above the running kernel's
// are skipped. Not asked of the kernel here: the rows are listed before a
// child's seccomp filter, and the kernel's answer is asked once.
constexpr int kNewestLandlock = 11;

std::vector<Form> forms() {
  std::vector<Form> all;
  for (int abi = 1; abi <= kNewestLandlock; ++abi) all.push_back({"Landlock" + std::to_string(abi), abi});
  for (const auto& [name, error] : {std::pair{"EPERM", EPERM}, std::pair{"ENOSYS", ENOSYS}}) {
    const std::string answer = name;
    all.push_back({"unshareAnswers" + answer, -1, Step::none, {{SYS_unshare, error}},
                   withoutNamespaces(QStringLiteral("the kernel refused to make them"))});
    all.push_back({"mountAnswers" + answer, -1, Step::none, {{SYS_mount, error}},
                   withoutNamespaces(QStringLiteral("the kernel refused to mount in them"))});
    all.push_back({"landlockAnswers" + answer,
                   -1,
                   Step::none,
                   {{SYS_landlock_create_ruleset, error}, {SYS_landlock_add_rule, error}, {SYS_landlock_restrict_self, error}},
                   kNoLandlock});
    all.push_back({"openat2Answers" + answer, -1, Step::none, {{SYS_openat2, error}}, {}});
    all.push_back({"closeRangeAnswers" + answer, -1, Step::none, {{SYS_close_range, error}}, {}});
  }
  all.push_back({"mapsRefused", -1, Step::maps, {}, withoutNamespaces(QStringLiteral("the kernel refused the user's id in them"))});
  all.push_back({"bindRefused", -1, Step::bind, {},
                 withoutNamespaces(QStringLiteral("the kernel refused to show a file in place of another in them"))});
  all.push_back({"readOnlyRemountRefused", -1, Step::readOnlyRemount, {},
                 withoutNamespaces(QStringLiteral("the kernel refused to make a shown file read-only in them"))});
  all.push_back({"noLandlock", 0, Step::none, {}, kNoLandlock});
  return all;
}

// ssh reaches the server with the key only the agent holds: the key file
// lies outside everything confined ssh may read.
class LoopbackSshAgent {
 public:
  explicit LoopbackSshAgent(const QString& key) : m_socket(makeTempFolder(QStringLiteral("agent")) + "/agent.sock") {
    m_saved = qgetenv("SSH_AUTH_SOCK");
    qputenv("SSH_AUTH_SOCK", QFile::encodeName(m_socket));
    m_agent.setProcessChannelMode(QProcess::MergedChannels);
    m_agent.start(QStringLiteral("ssh-agent"), {"-D", "-a", m_socket});
    if (!listening()) return;
    QProcess add;
    add.setProcessChannelMode(QProcess::MergedChannels);
    add.start(QStringLiteral("ssh-add"), {"-q", key});
    m_ready = add.waitForFinished(60000) && add.exitStatus() == QProcess::NormalExit && add.exitCode() == 0;
    if (!m_ready) m_problem = "ssh-add ended with " + QByteArray::number(add.exitCode()) + ": " + add.readAll();
  }
  ~LoopbackSshAgent() {
    qputenv("SSH_AUTH_SOCK", m_saved);
    m_agent.kill();
    m_agent.waitForFinished();
  }
  bool ready() const { return m_ready; }
  std::string problem() const { return m_problem.toStdString(); }

 private:
  // The agent names its socket once it listens on it; the file alone is
  // made before that, and a key handed over in between would be refused.
  bool listening() {
    while (!m_said.contains("SSH_AUTH_SOCK=")) {
      if (!m_agent.waitForReadyRead(60000)) {
        m_problem = "ssh-agent did not say that it listens; it said: " + m_said;
        return false;
      }
      m_said += m_agent.readAll();
    }
    return true;
  }

  QString m_socket;
  QProcess m_agent;
  QByteArray m_saved;
  QByteArray m_said;
  QByteArray m_problem;
  bool m_ready = false;
};

// Said in the test's output where the ssh leg cannot run.
constexpr char kSshLegNotRun[] = "ssh through an agent not tried: ";

QStringList expectSshThroughTheAgentSyncs() {
  LoopbackSshd sshd;
  if (!sshd.accountHasLoginShell()) {
    // Only an account of the system's own with no shell gets here (the test
    // run by such a user): ssh runs nothing for it, as for nobody's.
    std::cout << kSshLegNotRun << "this account has no login shell, so an ssh server runs no git for it\n";
    return {};
  }
  EXPECT_TRUE(sshd.running()) << sshd.problem().toStdString();
  const LoopbackSshAgent agent(sshd.clientKey());
  EXPECT_TRUE(agent.ready()) << agent.problem();
  const QString knownHosts = QDir::homePath() + "/.ssh/known_hosts";
  EXPECT_TRUE(writeFile(knownHosts, (sshd.knownHostsLine() + "\n").toUtf8()));
  EXPECT_TRUE(writeFile(QDir::homePath() + "/.gitconfig",
                        ("[core]\n\tsshCommand = ssh -F /dev/null -o BatchMode=yes -o UserKnownHostsFile=" + knownHosts + "\n")
                            .toUtf8()));
  const QString bare = servedRepository(makeTempFolder(QStringLiteral("served")));
  const QStringList lines = expectNoteCSyncsAfterAnotherMachine(sshd.address() + bare, bare);
  QFile::remove(QDir::homePath() + "/.gitconfig");
  return lines;
}

// The ordinary user a root test becomes is nobody, whose account has no
// login shell and is locked: an ssh server runs no git for it, where it
// would for a desktop user. This process alone, in a mount namespace of its
// own, sees nobody's entries as a desktop user's: a shell, and a password
// field that is not locked. Nothing else changes; called while still root.
bool showNobodyAsADesktopUser() {
  if (::geteuid() != 0) return true;
  const QString folder = makeTempFolder(QStringLiteral("accounts"));
  QByteArray passwd;
  for (const QByteArray& line : test::fileBytes(QStringLiteral("/etc/passwd")).split('\n')) {
    QList<QByteArray> fields = line.split(':');
    if (fields.size() == 7 && fields[0] == "nobody") fields[6] = "/bin/sh";
    passwd += fields.join(':') + '\n';
  }
  const QString shownPasswd = folder + QStringLiteral("/passwd");
  const QString shownShadow = folder + QStringLiteral("/shadow");
  if (!writeFile(shownPasswd, passwd.trimmed() + '\n') || !writeFile(shownShadow, "nobody:*:20000:0:99999:7:::\n")) return false;
  QFile::setPermissions(shownPasswd, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  QFile::setPermissions(shownShadow, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(QFile::encodeName(shownPasswd).constData(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0 &&
         (!QFile::exists(QStringLiteral("/etc/shadow")) ||
          ::mount(QFile::encodeName(shownShadow).constData(), "/etc/shadow", nullptr, MS_BIND, nullptr) == 0);
}

// A notes folder with more notes than a listing of them fits in a pipe
// (64 KiB): git fills the pipe long before it ends, so the output must be
// read while it runs, in every form, whatever the kernel refuses.
QStringList expectListingsLargerThanAPipeComeWhole() {
  using namespace std::chrono_literals;
  constexpr int kNotes = 3000;
  const QString vault = makeTempFolder(QStringLiteral("many")) + QStringLiteral("/notes");
  bool ok = false;
  git(QDir::tempPath(), {"init", "-q", vault}, &ok);
  EXPECT_TRUE(ok);
  for (int note = 0; note < kNotes; ++note) {
    EXPECT_TRUE(writeFile(vault + QStringLiteral("/meetings/2026-01-01 Weekly planning meeting %1.md").arg(note, 5, 10, QChar(u'0')),
                          "# Weekly planning\n"));
  }
  git(vault, {"add", "-A"}, &ok);
  EXPECT_TRUE(ok);
  git(vault, {"-c", "user.name=Test", "-c", "user.email=test@example.invalid", "commit", "-q", "-m", "Many notes"}, &ok);
  EXPECT_TRUE(ok);
  for (int note = 0; note < kNotes; ++note) {
    EXPECT_TRUE(writeFile(vault + QStringLiteral("/inbox/Dictated thought number %1.md").arg(note, 5, 10, QChar(u'0')), "x\n"));
  }
  LogCapture log;
  const VaultGit::RunResult tree = VaultGit::run({"ls-tree", "-r", "-z", "--name-only", "HEAD"}, vault, 60s);
  EXPECT_TRUE(tree.ok) << tree.output.toStdString();
  EXPECT_GT(tree.bytes.size(), 64 << 10);
  EXPECT_EQ(tree.bytes.count('\0'), kNotes);
  const VaultGit::RunResult status = VaultGit::run({"status", "--porcelain", "-z", "--untracked-files=all"}, vault, 60s);
  EXPECT_TRUE(status.ok) << status.output.toStdString();
  EXPECT_GT(status.bytes.size(), 64 << 10);
  EXPECT_EQ(status.bytes.count('\0'), kNotes);
  return log.lines();
}

// What the README's table says of truncating at each Landlock version: up to
// version 2 the kernel has no right for it, so a program confined git starts
// (here through the dynamic loader, which git cannot do without) truncates
// any file the user may write, inside what git may read or outside
// everything it may reach; from version 3 on, neither.
void expectTruncatingAsTheTableSays() {
  const int abi = LandlockRuleset::kernelAbi();
  const QString vault = makeTempFolder(QStringLiteral("truncating")) + QStringLiteral("/notes");
  git(QDir::tempPath(), {"init", "-q", vault});
  const QString probe = vault + "/probe";
  ASSERT_TRUE(QFile::copy(QStringLiteral(BREVIO_CONFINEMENT_PROBE), probe));
  const OutsideScratch outside;
  const QString readOnly = QDir::homePath() + "/.git-credentials";
  const QString elsewhere = outside.path() + "/draft.md";
  ASSERT_TRUE(writeFile(readOnly, "https://user:secret@example.invalid\n"));
  ASSERT_TRUE(writeFile(elsewhere, "a draft of the user's\n"));
  const QString report = vault + "/report";
  ASSERT_TRUE(writeFile(vault + "/plan", ("report " + report + "\ntruncate " + readOnly + "\ntruncate " + elsewhere + "\n").toUtf8()));
  const QString command = *elfInterpreter(probe) + " " + probe + " " + vault + "/plan";
  const auto ran = ConfinedGit::run(vault, {"-c", "alias.probe=!" + command, "probe"});
  const QString said = QString::fromUtf8(test::fileBytes(report));
  const std::string trace = said.toStdString() + "\n" + ran.output.toStdString();
  ASSERT_TRUE(said.contains(QStringLiteral("ran - reached"))) << trace;
  const bool truncates = abi < 3;
  for (const QString& path : {readOnly, elsewhere}) {
    EXPECT_TRUE(said.contains("truncate " + path + (truncates ? " reached" : " refused"))) << "Landlock " << abi << "\n" << trace;
    EXPECT_EQ(QFileInfo(path).size() == 0, truncates) << path.toStdString();
  }
  QFile::remove(readOnly);
}

// The note is committed and the other machine's pulled in, and the push
// waits, with a sentence for the library that says why.
QStringList expectNoteCWaitsForANewerKernel() {
  const QString bare = servedRepository(makeTempFolder(QStringLiteral("origin")));
  const QString vault = makeTempFolder(QStringLiteral("vault")) + QStringLiteral("/notes");
  bool ok = false;
  git(QDir::tempPath(), {"clone", "-q", bare, vault}, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(commitAndPush(cloneOf(bare), "meetings/b.md", "B\n"));
  EXPECT_TRUE(writeFile(vault + "/meetings/c.md", "C\n"));
  QStringList told;
  QObject context;
  NotificationCenter::shared().observe(VaultGit::kRepositoryRefused, &context,
                                       [&told](const QVariant& sentence) { told << sentence.toString(); });
  LogCapture log;
  commitAndWait({"meetings/c.md"}, "Note C", vault);
  const std::string said = log.lines().join(u'\n').toStdString();
  EXPECT_EQ(subjects(vault), (QStringList{"Note C", "From the other machine", "From the other machine"})) << said;
  EXPECT_EQ(subjects(bare), (QStringList{"From the other machine", "From the other machine"})) << said;
  const QString why = QStringLiteral("lets git move no file between folders, which a push into ") + bare;
  EXPECT_TRUE(log.contains(why)) << said;
  QCoreApplication::processEvents();
  EXPECT_EQ(told.size(), 1) << said;
  EXPECT_TRUE(told.join(u'\n').contains(why)) << told.join(u'\n').toStdString();
  return log.lines();
}

// Run only as a child process of the test below.
TEST(ConfinementFormChild, DISABLED_CommitsFetchesAndPushes) {
  if (qEnvironmentVariableIsSet("BREVIO_TEST_AS_ORDINARY_USER")) {
    ASSERT_TRUE(showNobodyAsADesktopUser());
    ASSERT_TRUE(becomeAnOrdinaryUser());
  }
  const int index = qEnvironmentVariableIntValue("BREVIO_TEST_FORM");
  const std::vector<Form> all = forms();
  ASSERT_LT(static_cast<std::size_t>(index), all.size());
  const Form& form = all[static_cast<std::size_t>(index)];
  if (form.landlockCap >= 0) LandlockRuleset::capAbiForTesting(form.landlockCap);
  ContainedChild::refuseStepForTesting(form.refusedStep);
  for (const auto& [call, error] : form.refusedCalls) ASSERT_TRUE(refuseSystemCall(call, error));
  VaultGit::resetForTesting();
  VaultGit::setGitProcessProbeForTesting([] { return false; });
  const NarrowTemporaryFolder narrowTemp;

  QStringList lines;
  if (form.landlockCap == 1) {
    SCOPED_TRACE("a folder remote, which Landlock's first version cannot take a push into");
    lines << expectNoteCWaitsForANewerKernel();
  } else {
    SCOPED_TRACE("a folder remote");
    const QString bare = servedRepository(makeTempFolder(QStringLiteral("origin")));
    lines << expectNoteCSyncsAfterAnotherMachine(bare, bare);
  }
  {
    SCOPED_TRACE("git's daemon");
    const QString served = makeTempFolder(QStringLiteral("served"));
    const QString bare = servedRepository(served);
    const RealGitDaemon daemon(served);
    ASSERT_TRUE(daemon.running()) << daemon.problem().toStdString();
    lines << expectNoteCSyncsAfterAnotherMachine(daemon.address(QStringLiteral("notes.git")), bare);
  }
  if (form.landlockCap > 0) {
    SCOPED_TRACE("ssh through an agent");
    lines << expectSshThroughTheAgentSyncs();
  }
  {
    SCOPED_TRACE("listings larger than a pipe");
    lines << expectListingsLargerThanAPipeComeWhole();
  }
  if (LandlockRuleset::kernelAbi() > 0) {
    SCOPED_TRACE("truncating");
    expectTruncatingAsTheTableSays();
  }
  const std::string said = lines.join(u'\n').toStdString();
  if (!form.logged.isEmpty()) {
    EXPECT_EQ(lines.filter(form.logged).size(), 1) << said;
  }
  EXPECT_TRUE(lines.filter(QStringLiteral("the kernel refused to confine it")).isEmpty()) << said;
  VaultGit::setGitProcessProbeForTesting({});
}

class ConfinementForms : public ::testing::TestWithParam<std::pair<std::size_t, bool>> {};

TEST_P(ConfinementForms, CommitFetchAndPushWork) {
  const auto [index, asOrdinaryUser] = GetParam();
  if (forms()[index].landlockCap > LandlockRuleset::kernelAbi()) GTEST_SKIP() << "the kernel's Landlock is older";
  QStringList environment{QStringLiteral("BREVIO_TEST_FORM=%1").arg(index)};
  if (asOrdinaryUser) environment << QStringLiteral("BREVIO_TEST_AS_ORDINARY_USER=1");
  const ChildRun run = runTestInChild(QStringLiteral("ConfinementFormChild.DISABLED_CommitsFetchesAndPushes"), environment);
  EXPECT_TRUE(run.passed) << run.output.toStdString();
  if (const qsizetype said = run.output.indexOf(QLatin1String(kSshLegNotRun)); said >= 0) {
    std::cout << run.output.mid(said).section(u'\n', 0, 0).toStdString() << '\n';
  }
}

std::vector<std::pair<std::size_t, bool>> rows() {
  std::vector<std::pair<std::size_t, bool>> all;
  for (std::size_t index = 0; index < forms().size(); ++index) {
    all.emplace_back(index, false);
    all.emplace_back(index, true);
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Rows, ConfinementForms, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<std::pair<std::size_t, bool>>& row) {
                           return forms()[row.param.first].name + (row.param.second ? "AsOrdinaryUser" : "AsRoot");
                         });

}  // namespace
}  // namespace brevio
