// Where ssh goes for what git hands it, judged once for the look and the
// stand-in alike: asked of ssh itself, also as the pinned command line runs.

#include "vault/SshJudgement.h"

#include "support/TestSupport.h"
#include "vault/ConfinedLook.h"
#include "vault/FarSideFolder.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using Verdict = SshJudgement::Verdict;

QString sshConfig(const QByteArray& text) {
  const QString path = test::makeTempFolder(QStringLiteral("ssh")) + QStringLiteral("/config");
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
  return path;
}

// What `ssh -G` makes of the command line the stand-in would run.
QByteArray printedFor(const SshCommand& command, const QStringList& arguments) {
  QProcess ssh;
  ssh.start(command.program, QStringList{QStringLiteral("-G")} + arguments);
  EXPECT_TRUE(ssh.waitForFinished(-1));
  return ssh.readAllStandardOutput();
}

class SshJudgementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("ssh")).isEmpty()) GTEST_SKIP() << "no ssh on this computer";
  }
};

// The user's settings hold a block for the address a name resolves to, not
// for the name: ssh asked with the name sees none of it, ssh run with the
// address pinned would.
TEST_F(SshJudgementTest, ABlockForThePinnedAddressNeverSendsSshElsewhereThanJudged) {
  struct Case {
    const char* block;
    Verdict verdict;
  };
  const QList<Case> cases{
      // Pinned away: the pins come first, and ssh takes the first value.
      {"Match host 127.0.0.1\n  Port 2200\n  ProxyJump jump.example.test\n", Verdict::judged},
      {"Match host 127.0.0.1\n  Port 2200\n", Verdict::judged},
      // A program no pin keeps out: the connection is not made.
      {"Match host 127.0.0.1\n  ProxyCommand nc %h %p\n", Verdict::untold},
  };
  const QString ssh = QStandardPaths::findExecutable(QStringLiteral("ssh"));
  for (const Case& c : cases) {
    const SshCommand command{ssh, {QStringLiteral("-F"), sshConfig(c.block)}};
    const QStringList git{QStringLiteral("localhost")};
    const SshJudgement judgement = judgedSsh(command, git);
    ASSERT_EQ(judgement.verdict, c.verdict) << c.block << judgement.why.toStdString();
    if (c.verdict == Verdict::untold) {
      EXPECT_TRUE(judgement.why.contains(QStringLiteral("a Match block for the address"))) << judgement.why.toStdString();
      continue;
    }
    EXPECT_EQ(judgement.first.target.port, 22) << c.block;
    EXPECT_TRUE(judgement.hops.isEmpty()) << c.block;
    EXPECT_TRUE(judgement.thisComputer) << c.block;
    // What the stand-in runs goes where the judgement says.
    const QByteArray ran = printedFor(command, pinnedSshArguments(command, judgement.first, judgement.hops, git));
    EXPECT_TRUE(ran.contains("\nport 22\n")) << c.block << ran.toStdString();
    EXPECT_TRUE(ran.contains("\nhostname 127.0.0.1\n")) << c.block << ran.toStdString();
    EXPECT_FALSE(ran.contains("\nproxyjump ")) << c.block << ran.toStdString();
    EXPECT_FALSE(ran.contains("\nproxycommand ")) << c.block << ran.toStdString();
  }
}

// A jump host on this computer is refused at every hop, not only the first,
// by the look and the stand-in alike (they take this one judgement).
TEST_F(SshJudgementTest, AJumpHostOnThisComputerIsRefusedAtAnyHop) {
  const QString ssh = QStandardPaths::findExecutable(QStringLiteral("ssh"));
  for (const char* jumps : {"localhost", "192.0.2.7,localhost", "192.0.2.7,127.0.0.1"}) {
    const SshCommand command{ssh, {QStringLiteral("-F"), sshConfig(QByteArray("Host box\n  HostName 192.0.2.9\n  ProxyJump ") + jumps + "\n")}};
    const SshJudgement judgement = judgedSsh(command, {QStringLiteral("box")});
    EXPECT_EQ(judgement.verdict, Verdict::untold) << jumps;
    EXPECT_TRUE(judgement.why.contains(QStringLiteral("jump host on this computer"))) << jumps << judgement.why.toStdString();
  }
}

TEST_F(SshJudgementTest, ALookCutAtItsDeadlineIsToldApartFromARefusal) {
  const std::chrono::milliseconds usual = lookDeadline();
  // No ssh answers before a deadline that has passed already.
  setLookDeadline(std::chrono::milliseconds(0));
  const SshJudgement judgement = judgedSsh({QStandardPaths::findExecutable(QStringLiteral("ssh")), {}},
                                           {QStringLiteral("box.example.test")});
  const FarSideFolder far = farSideFolderOf(test::makeTempFolder(QStringLiteral("notes")),
                                            QStringLiteral("ssh://box.example.test/notes.git"));
  setLookDeadline(usual);
  EXPECT_EQ(judgement.verdict, Verdict::unanswered);
  EXPECT_TRUE(judgement.why.contains(QStringLiteral("did not answer in time"))) << judgement.why.toStdString();
  EXPECT_TRUE(far.unanswered) << far.why.toStdString();
  EXPECT_TRUE(far.why.contains(QStringLiteral("did not answer in time"))) << far.why.toStdString();
}

}  // namespace
}  // namespace brevio
