#include "platform/core/ElfInterpreter.h"
#include "platform/core/LandlockRuleset.h"
#include "platform/core/ProcessRunner.h"
#include "support/LandlockLayers.h"
#include "support/TestSocket.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brevio {
namespace {

using test::TestSocket;

TEST(LandlockRuleset, AConfinedChildRunsReadsAndWritesOnlyWhereItMay) {
  if (LandlockRuleset::kernelAbi() <= 0) GTEST_SKIP() << "the kernel offers no Landlock";
  const QString allowed = test::makeTempFolder(QStringLiteral("allowed"));
  const QString denied = test::makeTempFolder(QStringLiteral("denied"));
  ConfinementRules rules;
  rules.executables << QStringLiteral("/bin/sh") << *elfInterpreter(QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath());
  rules.readable << QStringLiteral("/usr") << QStringLiteral("/lib") << QStringLiteral("/lib64") << QStringLiteral("/etc");
  rules.writable << allowed;
  ASSERT_TRUE(QDir().mkpath(denied));
  QFile secret(denied + "/secret");
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write("secret\n");
  secret.close();
  const LandlockRuleset::Built built = LandlockRuleset::build(rules);
  ASSERT_TRUE(built.ruleset) << built.problem.toStdString();
  const auto ruleset = built.ruleset;
  ProcessRequest request;
  request.program = QStringLiteral("/bin/sh");
  request.arguments = {"-c", "echo here > '" + allowed + "/a'; echo there > '" + denied + "/b'; /usr/bin/touch '" + allowed +
                                 "/c'; read line < /etc/passwd && echo read; read line < '" + denied + "/secret' && echo $line"};
  request.inChildBeforeStart = [ruleset] { ruleset->restrictThisChild(); };
  const ProcessResult result = ProcessRunner::system().run(request);
  ASSERT_TRUE(result.started);
  EXPECT_TRUE(QFile::exists(allowed + "/a"));
  EXPECT_FALSE(QFile::exists(denied + "/b"));
  EXPECT_FALSE(QFile::exists(allowed + "/c"));
  EXPECT_TRUE(result.standardError.contains("Permission denied")) << result.standardError.toStdString();
  EXPECT_EQ(result.standardOutput, QByteArray("read\n"));
}

TEST(LandlockRuleset, AChildTheKernelWillNotConfineExitsWithoutGoingOn) {
  if (LandlockRuleset::kernelAbi() <= 0) GTEST_SKIP() << "the kernel offers no Landlock";
  const LandlockRuleset::Built built = test::rulesetAllowingEverything();
  ASSERT_TRUE(built.ruleset) << built.problem.toStdString();
  // The kernel stacks at most 16 rulesets on a process: the 17th is refused.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int layer = 0; layer < 17; ++layer) built.ruleset->restrictThisChild();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), LandlockRuleset::kRestrictionFailedExitCode);
}

// Only system calls: this runs in a forked child of a threaded process.
bool connectsInet(int type, quint16 port) {
  const int descriptor = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool reached = false;
  if (type == SOCK_DGRAM) {
    reached = ::sendto(descriptor, "x", 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address) == 1;
  } else {
    reached = ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ::close(descriptor);
  return reached;
}

bool bindsTcp() {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool reached = ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(descriptor);
  return reached;
}

// `address` and `length` made before the fork.
bool connectsUnix(const sockaddr_un& address, socklen_t length) {
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool reached = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  ::close(descriptor);
  return reached;
}

bool opens(const std::string& path, int flags) {
  const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (descriptor >= 0) ::close(descriptor);
  return descriptor >= 0;
}

// What a confined process may do, by the ABI its ruleset was built for: each
// right is held from the version that brought it on, and left to the
// process below it, on this kernel as on one of that version.
struct Attempt {
  const char* what;
  int heldFrom;  // the first ABI that refuses it; 0: never refused, 1: always
};

constexpr std::array<Attempt, 15> kAttempts{{
    {"read a file outside", 1},
    {"write a file outside", 1},
    {"write in its own folder", 0},
    {"truncate a file it may only read", 3},
    {"truncate a file outside everything it may reach", 3},
    {"move a file between two of its folders", 0},
    {"connect to another TCP port", 4},
    {"connect to its TCP port", 0},
    {"bind a TCP port", 4},
    {"connect to an abstract socket outside", 6},
    {"signal a process outside", 6},
    {"connect to another path socket", 9},
    {"connect to its path socket", 0},
    {"send to another UDP port", 10},
    {"send to its UDP port", 0},
}};

TEST(LandlockRuleset, EachVersionHoldsWhatItBringsAndAsksNothingItDoesNot) {
  const int newest = LandlockRuleset::kernelAbi();
  if (newest <= 0) GTEST_SKIP() << "the kernel offers no Landlock";
  const QString own = test::makeTempFolder(QStringLiteral("own"));
  const QString readOnly = test::makeTempFolder(QStringLiteral("read-only"));
  const QString outside = test::makeTempFolder(QStringLiteral("outside"));
  ASSERT_TRUE(test::putFile(own + "/a/moved", "m"));
  ASSERT_TRUE(QDir().mkpath(own + "/b"));
  ASSERT_TRUE(test::putFile(readOnly + "/kept", "kept"));
  ASSERT_TRUE(test::putFile(outside + "/secret", "secret"));
  const TestSocket allowedTcp = TestSocket::loopback(SOCK_STREAM);
  const TestSocket otherTcp = TestSocket::loopback(SOCK_STREAM);
  const TestSocket allowedUdp = TestSocket::loopback(SOCK_DGRAM);
  const TestSocket otherUdp = TestSocket::loopback(SOCK_DGRAM);
  const QByteArray agentPath = QFile::encodeName(own + "/agent.sock");
  const QByteArray otherPath = QFile::encodeName(outside + "/bus.sock");
  const QByteArray abstractName = "tavlin-landlock-" + QByteArray::number(::getpid());
  const TestSocket agent = TestSocket::unix(agentPath, false);
  const TestSocket bus = TestSocket::unix(otherPath, false);
  const TestSocket abstractBus = TestSocket::unix(abstractName, true);
  socklen_t agentLength = 0, otherLength = 0, abstractLength = 0;
  const sockaddr_un agentAddress = TestSocket::unixAddress(agentPath, false, &agentLength);
  const sockaddr_un otherAddress = TestSocket::unixAddress(otherPath, false, &otherLength);
  const sockaddr_un abstractAddress = TestSocket::unixAddress(abstractName, true, &abstractLength);
  const pid_t bystander = ::fork();
  ASSERT_GE(bystander, 0);
  if (bystander == 0) {
    ::pause();
    ::_exit(0);
  }
  const auto endBystander = qScopeGuard([bystander] {
    ::kill(bystander, SIGKILL);
    ::waitpid(bystander, nullptr, 0);
    LandlockRuleset::capAbiForTesting(-1);
  });
  // Made before the fork: the child only makes system calls.
  const std::string secret = QFile::encodeName(outside + "/secret").toStdString();
  const std::string planted = QFile::encodeName(outside + "/planted").toStdString();
  const std::string made = QFile::encodeName(own + "/made").toStdString();
  const std::string kept = QFile::encodeName(readOnly + "/kept").toStdString();
  const std::string longNote = QFile::encodeName(outside + "/long").toStdString();
  const std::string before = QFile::encodeName(own + "/a/moved").toStdString();
  const std::string after = QFile::encodeName(own + "/b/moved").toStdString();

  for (int abi = 1; abi <= newest; ++abi) {
    SCOPED_TRACE("Landlock ABI " + std::to_string(abi));
    LandlockRuleset::capAbiForTesting(abi);
    ConfinementRules rules;
    rules.readable << readOnly;
    rules.writable << own;
    rules.unixSockets << own + "/agent.sock";
    rules.connectPorts << allowedTcp.port();
    rules.udpPorts << allowedUdp.port();
    const LandlockRuleset::Built built = LandlockRuleset::build(rules);
    ASSERT_TRUE(built.ruleset) << built.problem.toStdString();
    // Moved back for the next version.
    ::rename(after.c_str(), before.c_str());
    ASSERT_TRUE(test::putFile(readOnly + "/kept", "kept"));
    ASSERT_TRUE(test::putFile(outside + "/long", "long"));
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      built.ruleset->restrictThisChild();
      const bool reached[kAttempts.size()] = {
          opens(secret, O_RDONLY),
          opens(planted, O_WRONLY | O_CREAT),
          opens(made, O_WRONLY | O_CREAT),
          ::truncate(kept.c_str(), 0) == 0,
          ::truncate(longNote.c_str(), 0) == 0,
          ::rename(before.c_str(), after.c_str()) == 0,
          connectsInet(SOCK_STREAM, otherTcp.port()),
          connectsInet(SOCK_STREAM, allowedTcp.port()),
          bindsTcp(),
          connectsUnix(abstractAddress, abstractLength),
          ::kill(bystander, 0) == 0,
          connectsUnix(otherAddress, otherLength),
          connectsUnix(agentAddress, agentLength),
          connectsInet(SOCK_DGRAM, otherUdp.port()),
          connectsInet(SOCK_DGRAM, allowedUdp.port()),
      };
      char answer[kAttempts.size()];
      for (std::size_t i = 0; i < kAttempts.size(); ++i) answer[i] = reached[i] ? 'y' : 'n';
      ::_exit(::write(report[1], answer, sizeof answer) == static_cast<ssize_t>(sizeof answer) ? 0 : 1);
    }
    ::close(report[1]);
    char answer[kAttempts.size()] = {};
    const ssize_t got = ::read(report[0], answer, sizeof answer);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(got, static_cast<ssize_t>(kAttempts.size())) << "the child exited " << status;
    for (std::size_t i = 0; i < kAttempts.size(); ++i) {
      const Attempt& attempt = kAttempts[i];
      // Moving between folders is refused outright below ABI 2, which has no
      // right to grant it.
      const bool held = attempt.heldFrom > 0 ? abi >= attempt.heldFrom : (i == 5 && abi < 2);
      EXPECT_EQ(answer[i] == 'y', !held) << attempt.what;
    }
  }
}

TEST(ElfInterpreter, NamesTheLoaderOfADynamicProgramAndNoneForAScript) {
  const auto loader = elfInterpreter(QStringLiteral("/usr/bin/git"));
  ASSERT_TRUE(loader);
  EXPECT_TRUE(loader->contains(QStringLiteral("ld-linux"))) << loader->toStdString();
  EXPECT_TRUE(QFileInfo::exists(*loader));
  const QString script = test::makeTempFolder(QStringLiteral("script")) + QStringLiteral("/run");
  QFile file(script);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("#!/bin/sh\necho hi\n");
  file.close();
  EXPECT_FALSE(elfInterpreter(script));
  EXPECT_FALSE(elfInterpreter(QStringLiteral("/nonexistent/program")));
}

}  // namespace
}  // namespace brevio
