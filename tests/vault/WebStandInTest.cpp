// git's web transport in the notes folder goes only through Tavlin's
// stand-in, handed to git as its proxy: it judges each connection git makes
// by the host curl asks for (an internationalised name in its ACE form),
// connects to the address it judged, directly or through the user's own
// proxy by that address, and git follows no redirect.

#include "ConfinedGit.h"
#include "GitFixtures.h"
#include "LoopbackConnectProxy.h"
#include "LoopbackHttpsGit.h"

#include "platform/core/LandlockRuleset.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"
#include "vault/CheckedGit.h"
#include "vault/FarSideFolder.h"
#include "vault/GitAddressProbe.h"
#include "vault/JudgedConnections.h"
#include "vault/StandInsOfRun.h"
#include "vault/VaultGit.h"
#include "vault/WebProxy.h"
#include "vault/WebStandIn.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace test;

QByteArray bytes(std::initializer_list<int> values) {
  QByteArray written;
  for (const int value : values) written.append(static_cast<char>(value));
  return written;
}

TEST(WebStandInTest, ARequestIsReadAsCurlWritesIt) {
  struct Row {
    const char* what;
    QByteArray request;
    std::optional<QString> host;
    quint16 port;
  };
  const QList<Row> rows{
      {"a name", bytes({5, 1, 0, 3, 21}) + "xn--bcher-kva.example" + bytes({1, 187}), "xn--bcher-kva.example", 443},
      {"a name in capitals", bytes({5, 1, 0, 3, 11}) + "Git.Example" + bytes({0, 80}), "git.example", 80},
      {"an IPv4 address", bytes({5, 1, 0, 1, 127, 0, 0, 1, 0x1f, 0x90}), "127.0.0.1", 8080},
      {"an IPv6 address", bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80}), "::1", 80},
      {"a bind, not a connection", bytes({5, 2, 0, 1, 127, 0, 0, 1, 0, 80}), std::nullopt, 0},
      {"SOCKS4", bytes({4, 1, 0, 80, 127, 0, 0, 1, 0}), std::nullopt, 0},
      {"cut short", bytes({5, 1, 0, 3, 21}) + "xn--bcher", std::nullopt, 0},
      {"an empty name", bytes({5, 1, 0, 3, 0, 0, 80}), std::nullopt, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::optional<SocksRequest> read = socksRequestIn(row.request);
    ASSERT_EQ(read.has_value(), row.host.has_value());
    if (!read) continue;
    EXPECT_EQ(read->host, *row.host);
    EXPECT_EQ(read->port, row.port);
  }
}

TEST(WebStandInTest, TheUsersProxyIsHandedTheJudgedAddressNeverTheName) {
  const auto proxy = [](WebProxy::Kind kind, const QString& user = {}, const QString& password = {}) {
    return WebProxy{kind, QStringLiteral("proxy.example"), 3128, user, password};
  };
  struct Row {
    const char* what;
    WebProxy proxy;
    QHostAddress address;
    std::optional<QByteArray> request;
  };
  const QHostAddress v4(QStringLiteral("192.0.2.7"));
  const QHostAddress v6(QStringLiteral("2001:db8::7"));
  const QByteArray v6Bytes = bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7});
  const QList<Row> rows{
      {"http", proxy(WebProxy::Kind::http), v4, "CONNECT 192.0.2.7:443 HTTP/1.1\r\nHost: 192.0.2.7:443\r\n\r\n"},
      {"http to IPv6", proxy(WebProxy::Kind::http), v6,
       "CONNECT [2001:db8::7]:443 HTTP/1.1\r\nHost: [2001:db8::7]:443\r\n\r\n"},
      {"http with a password", proxy(WebProxy::Kind::http, "me", "p:w"), v4,
       "CONNECT 192.0.2.7:443 HTTP/1.1\r\nHost: 192.0.2.7:443\r\nProxy-Authorization: Basic bWU6cDp3\r\n\r\n"},
      {"socks5h, by the address all the same", proxy(WebProxy::Kind::socks5h), v4,
       bytes({5, 1, 0, 5, 1, 0, 1, 192, 0, 2, 7, 1, 187})},
      {"socks5 to IPv6", proxy(WebProxy::Kind::socks5), v6, bytes({5, 1, 0, 5, 1, 0, 4}) + v6Bytes + bytes({1, 187})},
      {"socks5 with a password", proxy(WebProxy::Kind::socks5, "me", "pw"), v4,
       bytes({5, 1, 2, 1, 2}) + "me" + bytes({2}) + "pw" + bytes({5, 1, 0, 1, 192, 0, 2, 7, 1, 187})},
      {"socks4a, by the address", proxy(WebProxy::Kind::socks4a), v4, bytes({4, 1, 1, 187, 192, 0, 2, 7, 0})},
      {"socks4 cannot name IPv6", proxy(WebProxy::Kind::socks4), v6, std::nullopt},
      {"https: TLS to the proxy", proxy(WebProxy::Kind::https), v4, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(proxyRequestFor(row.proxy, row.address, 443), row.request);
  }
}

TEST(WebStandInTest, AWebConnectionIsJudgedByItsHostItsPortAndWhereItLeads) {
  JudgedConnection elsewhere;
  elsewhere.kind = JudgedConnection::Kind::web;
  elsewhere.host = QStringLiteral("git.example");
  elsewhere.ports = {443};
  JudgedConnection here = elsewhere;
  here.thisComputer = true;
  here.host = QStringLiteral("::1");
  here.ports = {8443};
  const QList<JudgedConnection> judged{elsewhere, here};
  struct Row {
    const char* what;
    QString host;
    quint16 port;
    bool thisComputer;
    bool made;
  };
  const QList<Row> rows{
      {"the remote", "git.example", 443, false, true},
      {"the remote in capitals", "GIT.example", 443, false, true},
      {"another port", "git.example", 8443, false, false},
      {"another host at the judged port", "other.example", 443, false, false},
      {"the remote's name answered with this computer", "git.example", 443, true, false},
      {"the allowed place here, by its address in another spelling", "0:0:0:0:0:0:0:1", 8443, true, true},
      {"another host here", "127.0.0.1", 8443, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SeenConnection seen;
    seen.kind = JudgedConnection::Kind::web;
    seen.host = row.host;
    seen.port = row.port;
    seen.address = QStringLiteral("192.0.2.7");
    seen.thisComputer = row.thisComputer;
    EXPECT_EQ(!refusalOfConnection(seen, judged).has_value(), row.made);
  }
  // Handed to the stand-in and read back with the user's proxy.
  elsewhere.proxy = WebProxy{WebProxy::Kind::socks5, QStringLiteral("proxy.example"), 1080, QStringLiteral("me"), {}};
  const QList<JudgedConnection> decoded = decodedJudgedConnections(encodedJudgedConnections({elsewhere}));
  ASSERT_EQ(decoded.size(), 1);
  EXPECT_EQ(decoded[0].kind, JudgedConnection::Kind::web);
  EXPECT_EQ(decoded[0].host, elsewhere.host);
  ASSERT_TRUE(decoded[0].proxy.has_value());
  EXPECT_EQ(decoded[0].proxy->kind, WebProxy::Kind::socks5);
  EXPECT_EQ(decoded[0].proxy->port, 1080);
  EXPECT_EQ(decoded[0].proxy->user, QStringLiteral("me"));
}

TEST(WebStandInTest, AnInternationalisedNameIsJudgedPinnedAndMatchedByItsAceForm) {
  QString why;
  // Under a top-level domain whose names Qt shows in Unicode, and one
  // whose it does not.
  for (const QString& domain : {QStringLiteral("org"), QStringLiteral("example")}) {
    SCOPED_TRACE(domain.toStdString());
    const QString ace = QStringLiteral("xn--bcher-kva.") + domain;
    for (const QString& written : {QStringLiteral("b\u00fccher.") + domain, ace}) {
      const std::optional<GitConnection> connection =
          connectionGitMakes(QStringLiteral("https://%1/notes.git").arg(written), &why);
      ASSERT_TRUE(connection.has_value()) << why.toStdString();
      EXPECT_EQ(connection->host, ace);
    }
    // A no_proxy entry in either form sends it past the proxy, as curl does.
    EXPECT_TRUE(passesProxy(QStringLiteral("b\u00fccher.") + domain, ace));
    EXPECT_TRUE(passesProxy(QStringLiteral(".B\u00fccher.") + domain, QStringLiteral("git.") + ace));
    EXPECT_FALSE(passesProxy(QStringLiteral("bucher.") + domain, ace));
    EXPECT_EQ(webProxyNamed(QStringLiteral("http://pr\u00f6xy.%1:3128").arg(domain))->host,
              QStringLiteral("xn--prxy-6qa.") + domain);
  }
}

// A notes folder whose remote is `address`, judged, with its stand-ins.
StandInsOfRun standInsOfFolderWith(const QString& address) {
  const QString folder = makeTempFolder(QStringLiteral("vault")) + QStringLiteral("/notes");
  git(QDir::tempPath(), {"init", "-q", folder});
  git(folder, {"remote", "add", "origin", address});
  CheckedGit checked(folder, [](const QString&) {});
  EXPECT_TRUE(checked.admitted());
  return standInsFor(checked);
}

TEST(WebStandInTest, GitFollowsNoRedirectAndIsPinnedToTheJudgedAddressesOfTheAceName) {
  const UserGitConfig user({});
  const StandInsOfRun standIns = standInsOfFolderWith(QStringLiteral("https://b\u00fccher.localhost:8443/notes.git"));
  const QStringList& settings = standIns.settings;
  const auto set = [&](const QString& setting) {
    for (qsizetype i = 0; i + 1 < settings.size(); ++i) {
      if (settings[i] == u"-c" && settings[i + 1] == setting) return true;
    }
    return false;
  };
  EXPECT_TRUE(set(QStringLiteral("http.followRedirects=false"))) << settings.join(u' ').toStdString();
  // The name's own answer, pinned by the name curl resolves.
  bool pinned = false;
  for (const QString& setting : settings)
    pinned = pinned || setting.startsWith(QStringLiteral("http.curloptResolve=xn--bcher-kva.localhost:8443:"));
  EXPECT_TRUE(pinned) << settings.join(u' ').toStdString();
  EXPECT_EQ(webAddressesPinned(QStringLiteral("xn--bcher-kva.localhost"), 8443,
                               {QHostAddress(QStringLiteral("::ffff:127.0.0.1")), QHostAddress(QStringLiteral("::1")),
                                QHostAddress(QStringLiteral("127.0.0.1"))}),
            QStringLiteral("http.curloptResolve=xn--bcher-kva.localhost:8443:127.0.0.1,[::1]"));
}

class WebStandInSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (LandlockRuleset::kernelAbi() <= 0) GTEST_SKIP() << "the kernel offers no Landlock";
    VaultGit::resetForTesting();
    VaultGit::setGitProcessProbeForTesting([] { return false; });
  }
  void TearDown() override { VaultGit::setGitProcessProbeForTesting({}); }

  // The user's settings: the servers' certificates trusted, their password
  // in git's store, and `more`.
  void trust(const QList<const LoopbackHttpsGit*>& servers, const QByteArray& more = {}) {
    const QString home = QDir::homePath();
    QByteArray certificates, saved;
    for (const LoopbackHttpsGit* server : servers) {
      QFile file(server->certificateFile());
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      certificates += file.readAll();
      const QString port = server->baseUrl().section(u':', 2).section(u'/', 0, 0);
      for (const char* host : {"127.0.0.1", "localhost"})
        saved += QStringLiteral("https://tavlin:s3cret@%1:%2\n").arg(QLatin1String(host), port).toUtf8();
    }
    ASSERT_TRUE(writeFile(home + "/trusted.pem", certificates));
    ASSERT_TRUE(writeFile(home + "/.git-credentials", saved));
    ASSERT_TRUE(writeFile(home + "/.gitconfig", "[http]\n\tsslCAInfo = " + (home + "/trusted.pem").toUtf8() +
                                                   "\n[credential]\n\thelper = store\n" + more));
  }

  NarrowTemporaryFolder narrowTemp;
};

// A repository of the user's on this computer that the notes folder must
// never see: its one commit holds a secret.
QString secretRepository(const QString& served) {
  const QString work = committedRepository(makeTempFolder(QStringLiteral("secret-work")) + QStringLiteral("/w"));
  EXPECT_TRUE(writeFile(work + "/secret.md", "the password store\n"));
  git(work, {"add", "secret.md"});
  git(work, {"-c", "user.name=T", "-c", "user.email=t@t", "commit", "-qm", "Secret"});
  git(QDir::tempPath(), {"clone", "-q", "--bare", work, served + "/secret.git"});
  return git(served + "/secret.git", {"rev-parse", "HEAD"});
}

TEST_F(WebStandInSyncTest, ARedirectToAnotherRepositoryHereIsNotFollowedOnTheSamePortOrAnother) {
  const QString served = makeTempFolder(QStringLiteral("served"));
  const QString bare = servedRepository(served);
  const QString secret = secretRepository(served);
  LoopbackHttpsGit server(served, QStringLiteral("tavlin"), QStringLiteral("s3cret"));
  LoopbackHttpsGit other(served, QStringLiteral("tavlin"), QStringLiteral("s3cret"));
  ASSERT_TRUE(server.listening() && other.listening());
  const QByteArray savedCertificates = qgetenv("GIT_SSL_CAINFO");
  qunsetenv("GIT_SSL_CAINFO");
  const auto restore = qScopeGuard([&] {
    if (!savedCertificates.isEmpty()) qputenv("GIT_SSL_CAINFO", savedCertificates);
  });
  const UserGitConfig user({});
  trust({&server, &other});
  for (const LoopbackHttpsGit* target : {&server, &other}) {
    SCOPED_TRACE(target == &server ? "the same port" : "another port");
    server.redirect("/notes.git/", target->baseUrl() + QStringLiteral("secret.git/"));
    const QString vault = makeTempFolder(QStringLiteral("vault")) + QStringLiteral("/notes");
    git(QDir::tempPath(), {"clone", "-q", bare, vault});
    git(vault, {"remote", "set-url", "origin", server.baseUrl() + QStringLiteral("notes.git")});
    const int admittedBefore = server.admitted() + other.admitted();
    ASSERT_TRUE(writeFile(vault + "/meetings/c.md", "C\n"));
    LogCapture log;
    QStringList announced;
    QObject context;
    NotificationCenter::shared().observe(QString::fromLatin1(VaultGit::kSyncFailed), &context,
                                         [&](const QVariant& payload) { announced << payload.toString(); });
    commitAndWait({"meetings/c.md"}, "Note C", vault);
    const std::string said = log.lines().join(u'\n').toStdString();
    // The library says why, and what to do.
    ASSERT_TRUE(pumpUntil([&] { return !announced.isEmpty(); }, 60000)) << said;
    EXPECT_TRUE(announced.first().startsWith(QStringLiteral("The remote origin answered with a redirect (git says: ")))
        << announced.first().toStdString();
    // Nothing of the other repository came into the notes folder, and the
    // password was handed to nobody.
    bool there = true;
    git(vault, {"cat-file", "-e", secret}, &there);
    EXPECT_FALSE(there) << said;
    EXPECT_EQ(server.admitted() + other.admitted(), admittedBefore) << said;
    EXPECT_EQ(git(served + "/secret.git", {"rev-parse", "HEAD"}), secret);
    EXPECT_EQ(subjects(vault).value(0), QStringLiteral("Note C"));
    EXPECT_TRUE(log.contains(QStringLiteral("301"))) << said;
  }
}

TEST_F(WebStandInSyncTest, TheUsersProxyOnThisComputerIsHandedTheAddressTheStandInJudged) {
  const QString served = makeTempFolder(QStringLiteral("served"));
  const QString bare = servedRepository(served);
  LoopbackHttpsGit server(served, QStringLiteral("tavlin"), QStringLiteral("s3cret"));
  ASSERT_TRUE(server.listening());
  LoopbackConnectProxy proxy;
  ASSERT_NE(proxy.port(), 0);
  const QByteArray savedCertificates = qgetenv("GIT_SSL_CAINFO");
  qunsetenv("GIT_SSL_CAINFO");
  const QByteArray savedNoProxy = qgetenv("no_proxy"), savedUpperNoProxy = qgetenv("NO_PROXY");
  qunsetenv("no_proxy");
  qunsetenv("NO_PROXY");
  const auto restore = qScopeGuard([&] {
    if (!savedCertificates.isEmpty()) qputenv("GIT_SSL_CAINFO", savedCertificates);
    qputenv("no_proxy", savedNoProxy);
    qputenv("NO_PROXY", savedUpperNoProxy);
  });
  const UserGitConfig user({});
  trust({&server}, "[http]\n\tproxy = http://127.0.0.1:" + QByteArray::number(proxy.port()) + "\n");
  const QString port = server.baseUrl().section(u':', 2).section(u'/', 0, 0);
  const QString address = QStringLiteral("https://localhost:%1/notes.git").arg(port);
  const QString vault = makeTempFolder(QStringLiteral("vault")) + QStringLiteral("/notes");
  git(QDir::tempPath(), {"clone", "-q", bare, vault});
  git(vault, {"remote", "set-url", "origin", address});
  EXPECT_TRUE(commitAndPush(cloneOf(bare), "meetings/b.md", "B\n"));
  ASSERT_TRUE(writeFile(vault + "/meetings/c.md", "C\n"));
  LogCapture log;
  commitAndWait({"meetings/c.md"}, "Note C", vault);
  const std::string said = log.lines().join(u'\n').toStdString();
  EXPECT_EQ(subjects(bare).value(0), QStringLiteral("Note C")) << said;
  EXPECT_TRUE(QFile::exists(vault + "/meetings/b.md")) << said;
  // Every connection through the proxy named the address judged, never the
  // name for the proxy to resolve anew.
  const QList<QByteArray> asked = proxy.asked();
  ASSERT_FALSE(asked.isEmpty()) << said;
  for (const QByteArray& authority : asked) {
    EXPECT_TRUE(authority == "127.0.0.1:" + port.toUtf8() || authority == "[::1]:" + port.toUtf8())
        << authority.toStdString();
  }
}

TEST_F(WebStandInSyncTest, GitItselfReachesNoWebServerButThroughItsStandIn) {
  const QString served = makeTempFolder(QStringLiteral("served"));
  servedRepository(served);
  LoopbackHttpsGit server(served, QStringLiteral("tavlin"), QStringLiteral("s3cret"));
  ASSERT_TRUE(server.listening());
  const QByteArray savedCertificates = qgetenv("GIT_SSL_CAINFO");
  qunsetenv("GIT_SSL_CAINFO");
  const auto restore = qScopeGuard([&] {
    if (!savedCertificates.isEmpty()) qputenv("GIT_SSL_CAINFO", savedCertificates);
  });
  const UserGitConfig user({});
  trust({&server});
  const QString vault = makeTempFolder(QStringLiteral("vault")) + QStringLiteral("/notes");
  git(QDir::tempPath(), {"init", "-q", vault});
  git(vault, {"remote", "add", "origin", server.baseUrl() + QStringLiteral("notes.git")});
  CheckedGit checked(vault, [](const QString&) {});
  ASSERT_TRUE(checked.admitted());
  const StandInsOfRun standIns = standInsFor(checked);
  const QStringList listed{QStringLiteral("ls-remote"), QStringLiteral("origin")};
  const VaultGit::RunResult through = checked.run(standIns.settings + listed, std::chrono::seconds(60), {}, {}, standIns.environment);
  EXPECT_TRUE(through.ok) << through.output.toStdString();
  // Told to go straight to the server, git is refused by its confinement,
  // where the kernel's confinement holds TCP.
  if (LandlockRuleset::kernelAbi() < 4) return;
  const VaultGit::RunResult straight =
      checked.run(standIns.settings + QStringList{"-c", "http.proxy=", "-c", "remote.origin.proxy="} + listed,
                  std::chrono::seconds(60), {}, {}, standIns.environment);
  EXPECT_FALSE(straight.ok) << straight.output.toStdString();
  EXPECT_TRUE(straight.output.contains(QStringLiteral("Failed to connect"))) << straight.output.toStdString();
}

}  // namespace
}  // namespace brevio
