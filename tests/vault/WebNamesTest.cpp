// Web remotes by names a name server answers as an attacker would: an
// internationalised name whose ACE form answers with this computer, and a
// name that answers with another computer to the look and with this one when
// git connects, through the user's own proxy. Each runs in a world of its
// own (a private network and mount namespace), where a name server on
// loopback is the system's.

#include "ConfinedGit.h"
#include "GitFixtures.h"
#include "LoopbackConnectProxy.h"
#include "LoopbackHttpsGit.h"
#include "LoopbackNameServer.h"

#include "platform/core/LandlockRuleset.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"
#include "GitLayersForTesting.h"
#include "vault/SyncConsent.h"
#include "vault/SyncRefusals.h"
#include "vault/VaultGit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace test;

constexpr char kWorldVariable[] = "BREVIO_TEST_PRIVATE_NETWORK";

// In the child's own namespaces: loopback up, and the system's resolver
// asking the name server on it.
void enterWorld() {
  ASSERT_EQ(qgetenv(kWorldVariable), "1") << "only in a world of its own";
  const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(socket, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  ASSERT_EQ(::ioctl(socket, SIOCGIFFLAGS, &request), 0) << std::strerror(errno);
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  ASSERT_EQ(::ioctl(socket, SIOCSIFFLAGS, &request), 0) << std::strerror(errno);
  ::close(socket);
  const QString resolver = makeTempFolder(QStringLiteral("resolver")) + QStringLiteral("/resolv.conf");
  ASSERT_TRUE(writeFile(resolver, "nameserver 127.0.0.1\noptions attempts:1 timeout:5\n"));
  ASSERT_EQ(::mount(QFile::encodeName(resolver).constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
}

// Runs `test` in a child of this test program in a network and mount
// namespace of its own (a user namespace too, for an ordinary user).
void expectPassesInWorldOfItsOwn(const QString& test) {
  if (LandlockRuleset::kernelAbi() <= 0) GTEST_SKIP() << "the kernel offers no Landlock";
  QProcess child;
  QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
  variables.insert(QLatin1String(kWorldVariable), QStringLiteral("1"));
  child.setProcessEnvironment(variables);
  child.setProcessChannelMode(QProcess::MergedChannels);
  QStringList arguments{QStringLiteral("--mount"), QStringLiteral("--net")};
  if (::geteuid() != 0) arguments << QStringLiteral("--map-root-user");
  arguments << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_also_run_disabled_tests")
            << QStringLiteral("--gtest_filter=") + test;
  child.start(QStringLiteral("unshare"), arguments);
  const bool finished = child.waitForFinished(240000);
  const QString output = QString::fromLocal8Bit(child.readAll());
  EXPECT_TRUE(finished && child.exitCode() == 0 && output.contains(QStringLiteral("[  PASSED  ] 1 test")))
      << output.toStdString();
}

class WebNamesChild : public ::testing::Test {
 protected:
  void SetUp() override {
    enterWorld();
    if (HasFatalFailure()) return;
    VaultGit::resetForTesting();
    VaultGit::setGitProcessProbeForTesting([] { return false; });
  }
  void TearDown() override {
    VaultGit::queue().drain();
    VaultGit::setGitProcessProbeForTesting({});
  }

  NarrowTemporaryFolder narrowTemp;
};

QString portOf(const LoopbackHttpsGit& server) { return server.baseUrl().section(u':', 2).section(u'/', 0, 0); }

TEST_F(WebNamesChild, DISABLED_AnAceNameAnsweredWithThisComputerIsAskedForAsThisComputer) {
  LoopbackNameServer names({{QStringLiteral("xn--bcher-kva.org"),
                             [](int) { return QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.1"))}; }}});
  ASSERT_TRUE(names.listening());
  UserDefaults defaults(makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/defaults.json"));
  UserDefaults::overrideStandard(&defaults);
  switchSyncConsentOff(false);
  const auto restore = qScopeGuard([] {
    VaultGit::queue().drain();
    switchSyncConsentOff(true);
    UserDefaults::overrideStandard(nullptr);
  });
  QObject context;
  QList<AnnouncedRefusal> refusals;
  NotificationCenter::shared().observe(VaultGit::kRepositoryRefused, &context, [&](const QVariant& payload) {
    refusals.append(announcedRefusalFrom(payload));
  });
  const QString served = makeTempFolder(QStringLiteral("served"));
  const QString bare = servedRepository(served);
  LoopbackHttpsGit server(served, QStringLiteral("tavlin"), QStringLiteral("s3cret"));
  ASSERT_TRUE(server.listening());
  const UserGitConfig user({});
  const QString vault = makeTempFolder(QStringLiteral("vault")) + QStringLiteral("/notes");
  git(QDir::tempPath(), {"clone", "-q", bare, vault});
  // Written as a person reads it; curl connects by its ACE form.
  git(vault, {"remote", "set-url", "origin", QStringLiteral("https://b\u00fccher.org:%1/notes.git").arg(portOf(server))});
  ASSERT_TRUE(commitAndPush(cloneOf(bare), "meetings/b.md", "B\n"));
  ASSERT_TRUE(writeFile(vault + "/meetings/c.md", "C\n"));
  LogCapture log;
  commitAndWait({"meetings/c.md"}, "Note C", vault);
  QCoreApplication::processEvents();
  const std::string said = log.lines().join(u'\n').toStdString();
  EXPECT_GT(names.asked(QStringLiteral("xn--bcher-kva.org")), 0) << said;
  std::optional<SyncConsent> asked;
  for (const AnnouncedRefusal& refusal : refusals) {
    if (refusal.consent) asked = refusal.consent;
  }
  ASSERT_TRUE(asked.has_value()) << said;
  EXPECT_EQ(asked->kind, SyncConsent::Kind::localPlace) << said;
  EXPECT_TRUE(asked->place.endsWith(QStringLiteral("/notes.git"))) << asked->place.toStdString();
  // Nothing went there or came from there before the user allowed it.
  EXPECT_EQ(server.challenged() + server.admitted(), 0) << said;
  EXPECT_FALSE(QFile::exists(vault + "/meetings/b.md")) << said;
  EXPECT_EQ(subjects(vault).value(0), QStringLiteral("Note C"));
}

TEST(WebNamesTest, AnAceNameAnsweredWithThisComputerIsAskedForAsThisComputer) {
  expectPassesInWorldOfItsOwn(QStringLiteral("WebNamesChild.DISABLED_AnAceNameAnsweredWithThisComputerIsAskedForAsThisComputer"));
}

TEST_F(WebNamesChild, DISABLED_ANameThatLeadsHereOnlyWhenGitConnectsIsRefusedBeforeTheUsersProxyIsAsked) {
  // Another computer to the look, this computer from then on.
  LoopbackNameServer names({{QStringLiteral("flip.example"), [](int asked) {
                               return QList<QHostAddress>{
                                   QHostAddress(asked == 0 ? QStringLiteral("192.0.2.1") : QStringLiteral("127.0.0.1"))};
                             }}});
  ASSERT_TRUE(names.listening());
  const QString served = makeTempFolder(QStringLiteral("served"));
  const QString bare = servedRepository(served);
  LoopbackHttpsGit server(served, QStringLiteral("tavlin"), QStringLiteral("s3cret"));
  ASSERT_TRUE(server.listening());
  LoopbackConnectProxy proxy;
  ASSERT_NE(proxy.port(), 0);
  qunsetenv("no_proxy");
  qunsetenv("NO_PROXY");
  const UserGitConfig user({});
  ASSERT_TRUE(writeFile(QDir::homePath() + "/.gitconfig",
                        "[http]\n\tproxy = http://127.0.0.1:" + QByteArray::number(proxy.port()) + "\n"));
  const QString vault = makeTempFolder(QStringLiteral("vault")) + QStringLiteral("/notes");
  git(QDir::tempPath(), {"clone", "-q", bare, vault});
  git(vault, {"remote", "set-url", "origin", QStringLiteral("https://flip.example:%1/notes.git").arg(portOf(server))});
  ASSERT_TRUE(commitAndPush(cloneOf(bare), "meetings/b.md", "B\n"));
  ASSERT_TRUE(writeFile(vault + "/meetings/c.md", "C\n"));
  LogCapture log;
  commitAndWait({"meetings/c.md"}, "Note C", vault);
  const std::string said = log.lines().join(u'\n').toStdString();
  EXPECT_GT(names.asked(QStringLiteral("flip.example")), 1) << said;
  EXPECT_TRUE(log.contains(QStringLiteral("which is not where Tavlin judged the remote to lead"))) << said;
  EXPECT_TRUE(log.contains(QStringLiteral("127.0.0.1"))) << said;
  // The proxy was asked for nothing, and the server here reached by nobody.
  EXPECT_TRUE(proxy.asked().isEmpty()) << proxy.asked().join(' ').toStdString();
  EXPECT_EQ(server.challenged() + server.admitted(), 0) << said;
  EXPECT_FALSE(QFile::exists(vault + "/meetings/b.md")) << said;
  EXPECT_EQ(subjects(vault).value(0), QStringLiteral("Note C"));
}

TEST(WebNamesTest, ANameThatLeadsHereOnlyWhenGitConnectsIsRefusedBeforeTheUsersProxyIsAsked) {
  expectPassesInWorldOfItsOwn(
      QStringLiteral("WebNamesChild.DISABLED_ANameThatLeadsHereOnlyWhenGitConnectsIsRefusedBeforeTheUsersProxyIsAsked"));
}

}  // namespace
}  // namespace brevio
