// Where a sync goes is what git and ssh do with an address: the reading of
// every address is checked here against git itself (a recorder in place of
// ssh, of the git protocol's proxy and of the far side's program, and
// `git ls-remote --get-url`), so that it cannot drift from the git installed.

#include "GitFixtures.h"

#include "support/TestSupport.h"
#include "vault/FarSideFolder.h"
#include "vault/GitAddressProbe.h"
#include "vault/RepositoryEntry.h"
#include "vault/SyncLooks.h"
#include "vault/VaultRepositoryCheck.h"
#include "vault/WebProxy.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include <sys/stat.h>
#include <unistd.h>

namespace brevio {
namespace {

using namespace test;
using Reach = FarSideFolder::Reach;
using Runner = FarSideFolder::Runner;
using Transport = GitConnection::Transport;

// What git hands the programs it starts for `address` (ls-remote, or a push
// from an empty repository), recorded by the test's own programs: one field
// a line, the program's role first.
QStringList gitHandsOver(const QString& address, bool push = false) {
  const QString folder = makeTempFolder(QStringLiteral("recorder"));
  const QString log = folder + "/log";
  const QString recorder = folder + "/record";
  writeFile(recorder, ("#!/bin/sh\nprintf '%s\\n' \"$(basename \"$0\")\" \"$@\" >> " + log + "\nexit 1\n").toUtf8());
  ::chmod(QFile::encodeName(recorder).constData(), 0755);
  for (const char* role : {"ssh", "proxy"}) QFile::link(recorder, folder + "/" + role);
  QProcess git;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("GIT_SSH", folder + "/ssh");
  git.setProcessEnvironment(environment);
  git.setWorkingDirectory(folder);
  QStringList arguments{"-c", "ssh.variant=ssh", "-c", "core.gitProxy=" + folder + "/proxy"};
  if (push) {
    QProcess::execute("git", {"init", "-q", folder + "/repository"});
    QProcess::execute("git", {"-C", folder + "/repository", "-c", "user.name=T", "-c", "user.email=t@example.invalid",
                              "commit", "-q", "--allow-empty", "-m", "x"});
    arguments = QStringList{"-C", folder + "/repository"} + arguments +
                QStringList{"push", "--receive-pack=" + recorder, address, "HEAD"};
  } else {
    arguments += QStringList{"ls-remote", "--upload-pack=" + recorder, address};
  }
  git.start("git", arguments);
  git.waitForFinished(30000);
  QFile file(log);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The same, as the resolver reads it; the far side's command line git hands
// ssh is read back to its path.
QStringList asRead(const GitConnection& connection) {
  switch (connection.transport) {
    case Transport::ssh: return QStringList{"ssh"} + connection.sshArguments + QStringList{connection.path};
    case Transport::daemon: return {"proxy", connection.host, QString::number(connection.port)};
    case Transport::folder: return {"record", connection.path};
    case Transport::web: return {};
  }
  return {};
}

QStringList withFarSidePath(QStringList handed) {
  if (handed.value(0) == u"ssh" && !handed.isEmpty()) handed.last() = pathOfFarSideCommand(handed.last()).value_or("?");
  return handed;
}

TEST(SyncDestinationTest, HowAnAddressIsSplitAndDecodedIsWhatGitHandsItsPrograms) {
  struct Case {
    QString address;
    Transport transport;
    QString host;  // what ssh is handed, or the proxy
    QString path;
  };
  const QList<Case> cases{
      {"ssh://root@127.0.0.%31:2222/v/attachments/x.git", Transport::ssh, "root@127.0.0.1", "/v/attachments/x.git"},
      {"[root@127.0.0.1:22]:/srv/x.git", Transport::ssh, "root@127.0.0.1", "/srv/x.git"},
      {"[127.0.0.1:2200]:x.git", Transport::ssh, "127.0.0.1", "x.git"},
      {"ssh://[127.0.0.1]:2200/x.git", Transport::ssh, "127.0.0.1", "/x.git"},
      {"ssh://loca%6chost/srv/x.git", Transport::ssh, "localhost", "/srv/x.git"},
      {"ssh://127%2e0.0.1/srv/x.git", Transport::ssh, "127.0.0.1", "/srv/x.git"},
      {"ssh://%5b::1%5d/srv/x.git", Transport::ssh, "::1", "/srv/x.git"},
      {"ssh://localhost%3a22/srv/x.git", Transport::ssh, "localhost", "/srv/x.git"},
      {"git+ssh://[::1]:23/~me/x.git", Transport::ssh, "::1", "~me/x.git"},
      {"ssh+git://me@localhost/%7e/x.git", Transport::ssh, "me@localhost", "~/x.git"},
      {"localhost:it's.git", Transport::ssh, "localhost", "it's.git"},
      {"git://127.0.0.%31:9999/srv/x.git", Transport::daemon, "127.0.0.1", "/srv/x.git"},
      {"git://[::1]/srv/x.git", Transport::daemon, "::1", "/srv/x.git"},
      {"file:///srv/x%2egit", Transport::folder, {}, "/srv/x.git"},
      {"file://elsewhere/srv/x.git", Transport::folder, {}, "/srv/x.git"},
      {"../backup", Transport::folder, {}, "../backup"},
  };
  for (const Case& c : cases) {
    const std::string what = c.address.toStdString();
    QString why;
    const std::optional<GitConnection> connection = connectionGitMakes(c.address, &why);
    ASSERT_TRUE(connection) << what << ": " << why.toStdString();
    EXPECT_EQ(connection->transport, c.transport) << what;
    EXPECT_EQ(connection->path, c.path) << what;
    if (c.transport == Transport::ssh) {
      EXPECT_EQ(connection->sshArguments.value(connection->sshArguments.size() - 1), c.host) << what;
    }
    if (c.transport == Transport::daemon) {
      EXPECT_EQ(connection->host, c.host) << what;
    }
    // And what git itself hands its programs for it.
    const QStringList handed = withFarSidePath(gitHandsOver(c.address));
    if (c.transport == Transport::daemon) EXPECT_EQ(handed.mid(0, 3), asRead(*connection)) << what;
    else EXPECT_EQ(handed, asRead(*connection)) << what;
  }
}

TEST(SyncDestinationTest, AnAddressGitWouldHandAHelperIsNeverProbed) {
  for (const QString& address : QStringList{"ext::sh -c touch% /tmp/x", "fd::3", "weird://host/x", "-oProxyCommand=x:y"}) {
    QString why;
    EXPECT_FALSE(connectionGitMakes(address, &why)) << address.toStdString();
    EXPECT_FALSE(why.isEmpty());
  }
}

TEST(SyncDestinationTest, TheUsersRewritingIsGitsOwn) {
  const UserGitConfig user(
      "[url \"ssh://localhost/\"]\n\tinsteadOf = team.example.invalid:\n"
      "[url \"ssh://longer.example.invalid/\"]\n\tinsteadOf = team.example.invalid:sec\n"
      "[url \"ssh://push.example.invalid/\"]\n\tpushInsteadOf = team.example.invalid:\n"
      "[url \"ssh://first.example.invalid/\"]\n\tinsteadOf = same:\n"
      "[url \"ssh://second.example.invalid/\"]\n\tinsteadOf = same:\n\tpushInsteadOf = same:\n"
      "[url \"ssh://Case.example.invalid/\"]\n\tinsteadOf = CASE:\n");
  // Asked in the notes folder, as its sync's git reads them.
  const QString vault = makeTempFolder(QStringLiteral("notes"));
  git(vault, {"init", "-q"});
  const std::optional<UsersGitSettings> settings = usersGitSettings(vault);
  ASSERT_TRUE(settings);
  for (const QString& address : QStringList{"team.example.invalid:secret.git", "team.example.invalid:other.git", "same:x.git",
                                "CASE:x.git", "case:x.git", "/plain/x.git", "ssh://localhost/x.git"}) {
    const std::string what = address.toStdString();
    EXPECT_EQ(rewrittenAddress(address, *settings, false), git(vault, {"ls-remote", "--get-url", address})) << what;
    // A push of a remote without pushurl: what git hands ssh for it.
    QString why;
    const auto pushed = connectionGitMakes(rewrittenAddress(address, *settings, true), &why);
    if (!pushed || pushed->transport != Transport::ssh) continue;
    EXPECT_EQ(withFarSidePath(gitHandsOver(address, true)), asRead(*pushed)) << what;
  }
  VaultRemote remote{"origin", {"team.example.invalid:secret.git"}, {"same:p.git"}};
  const RemoteAddresses addresses = addressesGitUses(remote, *settings);
  EXPECT_EQ(addresses.fetched, QStringList{"ssh://longer.example.invalid/ret.git"});
  // A pushurl is rewritten by insteadOf alone, as git does.
  EXPECT_EQ(addresses.pushed, QStringList{"ssh://first.example.invalid/p.git"});
}

TEST(SyncDestinationTest, AnyAddressThatLeadsHereIsThisComputerWhateverItsForm) {
  const QString vault = makeTempFolder(QStringLiteral("notes"));
  const QString sshConfig = makeTempFolder(QStringLiteral("ssh")) + "/config";
  writeFile(sshConfig, "Host notes-alias\n\tHostName 127.0.0.1\n\tPort 2200\n"
                       "Host proxied\n\tHostName 192.0.2.9\n\tProxyCommand nc %h %p\n"
                       "Host jumping\n\tHostName 192.0.2.9\n\tProxyJump 192.0.2.10:2022\n"
                       // An alias hop ssh's settings lead back here.
                       "Host hop-here\n\tHostName 192.0.2.9\n\tProxyJump box\n"
                       "Host box\n\tHostName 127.0.0.1\n\tPort 2222\n");
  const UserGitConfig user(("[core]\n\tsshCommand = ssh -F " + sshConfig + "\n"
                            "[url \"ssh://localhost/\"]\n\tinsteadOf = team.example.invalid:\n"
                            "[url \"ssh://127.0.0.1:2201/\"]\n\tpushInsteadOf = push.example.invalid:\n")
                               .toUtf8());
  struct Case {
    QString address;
    Reach reach;
    QList<quint16> ports;
  };
  const QList<Case> cases{
      {"ssh://127.0.0.%31:2222/srv/x.git", Reach::folder, {2222}},
      {"ssh://loca%6chost/srv/x.git", Reach::folder, {22}},
      {"ssh://127%2e0.0.1/srv/x.git", Reach::folder, {22}},
      {"ssh://%5b::1%5d/srv/x.git", Reach::folder, {22}},
      {"ssh://localhost%3a22/srv/x.git", Reach::folder, {22}},
      {"[127.0.0.1:2200]:/srv/x.git", Reach::folder, {2200}},
      {"ssh://[127.0.0.1]:2200/srv/x.git", Reach::folder, {2200}},
      {"git+ssh://127.0.0.1/srv/x.git", Reach::folder, {22}},
      {"notes-alias:/srv/x.git", Reach::folder, {2200}},
      {"git://127.0.0.%31:9999/srv/x.git", Reach::folder, {9999}},
      {"http://127.0.0.%31/srv/x.git", Reach::computerUnknown, {}},
      {"proxied:/srv/x.git", Reach::computerUnknown, {}},
      // ssh connects from here to its first hop only.
      {"jumping:/srv/x.git", Reach::elsewhere, {2022}},
      {"hop-here:/srv/x.git", Reach::computerUnknown, {}},
      {"ssh://192.0.2.7:2022/x.git", Reach::elsewhere, {2022}},
      // Through the closed proxy every test's environment names (port 9).
      {"https://192.0.2.7:8443/x.git", Reach::elsewhere, {9}},
  };
  for (const Case& c : cases) {
    const FarSideFolder far = farSideFolderOf(vault, c.address);
    const std::string what = c.address.toStdString() + " (" + far.why.toStdString() + ")";
    EXPECT_EQ(far.reach, c.reach) << what;
    EXPECT_EQ(far.ports, c.ports) << what;
    if (c.reach == Reach::folder) {
      EXPECT_EQ(far.path, "/srv/x.git") << what;
    }
  }
  // The user's rewriting leads a remote that looks elsewhere back here.
  const QList<FarSideFolder> sides =
      farSidesOf(vault, VaultRemote{"origin", {"team.example.invalid:/srv/x.git", "push.example.invalid:/srv/y.git"}, {}});
  ASSERT_EQ(sides.size(), 3);
  EXPECT_EQ(sides[0].reach, Reach::folder);
  EXPECT_TRUE(sides[0].fetched && sides[0].pushed);
  EXPECT_EQ(sides[1].reach, Reach::elsewhere);  // push.example.invalid reaches nothing
  EXPECT_TRUE(sides[1].fetched && !sides[1].pushed);
  EXPECT_EQ(sides[2].address, "ssh://127.0.0.1:2201//srv/y.git");
  EXPECT_EQ(sides[2].reach, Reach::folder);
  EXPECT_EQ(sides[2].ports, QList<quint16>{2201});
  EXPECT_TRUE(sides[2].pushed && !sides[2].fetched);
}

TEST(SyncDestinationTest, TheUsersRewritingBehindAConditionalIncludeIsSeenInTheNotesFolder) {
  const QString vault = makeTempFolder(QStringLiteral("notes"));
  git(vault, {"init", "-q"});
  git(vault, {"remote", "add", "origin", "box:x.git"});
  const QString included = makeTempFolder(QStringLiteral("included")) + "/rewrite";
  writeFile(included, "[url \"ssh://127.0.0.1:2222/srv/\"]\n\tinsteadOf = box:\n");
  for (const QString& condition : {"gitdir:" + QDir::cleanPath(vault) + "/", QStringLiteral("hasconfig:remote.*.url:box:*")}) {
    const UserGitConfig user(("[includeIf \"" + condition + "\"]\n\tpath = " + included + "\n").toUtf8());
    const QList<FarSideFolder> sides = farSidesOf(vault, VaultRemote{"origin", {"box:x.git"}, {}});
    ASSERT_EQ(sides.size(), 1) << condition.toStdString();
    EXPECT_EQ(sides[0].address, git(vault, {"ls-remote", "--get-url", "origin"})) << condition.toStdString();
    EXPECT_EQ(sides[0].reach, Reach::folder) << condition.toStdString() << ": " << sides[0].why.toStdString();
    EXPECT_EQ(sides[0].path, "/srv/x.git");
    EXPECT_EQ(sides[0].ports, QList<quint16>{2222});
  }
}

TEST(SyncDestinationTest, ARemoteWithMoreAddressesThanAUsersIsRefusedWithoutALook) {
  const QString vault = makeTempFolder(QStringLiteral("notes"));
  VaultRemote remote{"origin", {}, {}};
  for (int i = 0; i < 1500; ++i) remote.urls << QStringLiteral("ssh://192.0.2.7/x%1.git").arg(i);
  const QList<FarSideFolder> sides = farSidesOf(vault, remote);
  ASSERT_EQ(sides.size(), 1);
  EXPECT_EQ(sides[0].reach, Reach::computerUnknown);
  EXPECT_TRUE(sides[0].why.contains("1500 addresses")) << sides[0].why.toStdString();
  const std::optional<QString> refused = checkFolderRemote(vault, remote, sides[0]);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->contains("origin")) << refused->toStdString();
  remote.urls = remote.urls.mid(0, kMostRemoteAddresses);
  EXPECT_EQ(farSidesOf(vault, remote).size(), kMostRemoteAddresses);
}

TEST(SyncDestinationTest, ALookLeavesNothingBehindAndAsksOnceARun) {
  const QString vault = makeTempFolder(QStringLiteral("notes"));
  const QString sshConfig = makeTempFolder(QStringLiteral("ssh")) + "/config";
  // The user's Match exec runs at every look ssh answers; a look writes
  // nothing, so what it sees tells whether ssh was asked again.
  const QString flag = makeTempFolder(QStringLiteral("flag")) + "/on";
  writeFile(flag, "");
  writeFile(sshConfig, ("Match exec \"test -e " + flag + "\"\n\tPort 2022\n").toUtf8());
  const UserGitConfig user(("[core]\n\tsshCommand = ssh -F " + sshConfig + "\n").toUtf8());
  const VaultRemote remote{"origin", {"ssh://192.0.2.7/x.git"}, {}};
  const auto probeFolders = [] {
    return QDir(QDir::tempPath()).entryList({"tavlin-probe-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
  };
  const QStringList before = probeFolders();
  {
    const SyncRunLooks run(vault);
    EXPECT_EQ(farSidesOf(vault, remote).value(0).ports, QList<quint16>{2022}) << farSidesOf(vault, remote).value(0).why.toStdString();
    QFile::remove(flag);
    EXPECT_EQ(farSidesOf(vault, remote).value(0).ports, QList<quint16>{2022}) << "asked again in the same run";
  }
  EXPECT_EQ(farSidesOf(vault, remote).value(0).ports, QList<quint16>{22}) << "a new run takes the last one's answer";
  EXPECT_EQ(probeFolders(), before);
}

TEST(SyncDestinationTest, AProxyIsReadAsGitAndCurlReadIt) {
  struct Named {
    QString written;
    std::optional<QString> host;
    quint16 port;
  };
  for (const Named& c : QList<Named>{{"http://proxy.example.org:3128", "proxy.example.org", 3128},
                                     {"proxy.example.org", "proxy.example.org", 1080},
                                     {"https://me:secret@Proxy.Example.org/", "proxy.example.org", 443},
                                     {"socks5h://[::1]:1081", "::1", 1081},
                                     {"", std::nullopt, 0}}) {
    const std::optional<WebProxy> proxy = webProxyNamed(c.written);
    EXPECT_EQ(proxy.has_value(), c.host.has_value()) << c.written.toStdString();
    if (!proxy || !c.host) continue;
    EXPECT_EQ(proxy->host, *c.host) << c.written.toStdString();
    EXPECT_EQ(proxy->port, c.port) << c.written.toStdString();
  }
  const QString noProxy = QStringLiteral("localhost, .corp.example.org,example.net,192.0.2.0/24,[::1]");
  for (const char* host : {"localhost", "git.corp.example.org", "example.net", "git.example.net", "192.0.2.7", "[::1]"})
    EXPECT_TRUE(passesProxy(noProxy, QString::fromLatin1(host))) << host;
  for (const char* host : {"example.org", "notexample.net", "198.51.100.7", "corp.example.org.evil"})
    EXPECT_FALSE(passesProxy(noProxy, QString::fromLatin1(host))) << host;
  EXPECT_TRUE(passesProxy(QStringLiteral("*"), QStringLiteral("anything")));
}

// Sets an environment variable for one scope, as the user's session has it.
class SessionVariable {
 public:
  SessionVariable(const char* name, const QByteArray& value) : m_name(name), m_saved(qgetenv(name)), m_was(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
  }
  ~SessionVariable() {
    if (m_was) qputenv(m_name, m_saved);
    else qunsetenv(m_name);
  }
  SessionVariable(const SessionVariable&) = delete;
  SessionVariable& operator=(const SessionVariable&) = delete;

 private:
  const char* m_name;
  QByteArray m_saved;
  bool m_was;
};

TEST(SyncDestinationTest, AWebRemoteBehindAProxyConnectsToTheProxysPortAndAddress) {
  const QString vault = makeTempFolder(QStringLiteral("notes"));
  git(vault, {"init", "-q"});
  const QString address = QStringLiteral("https://192.0.2.7/x.git");
  const auto ports = [&] { return farSideFolderOf(vault, address).ports; };
  const SessionVariable noProxy("no_proxy", "localhost");
  const SessionVariable upperNoProxy("NO_PROXY", "localhost");
  {
    const SessionVariable proxy("https_proxy", "http://192.0.2.50:3128");
    EXPECT_EQ(ports(), QList<quint16>{3128});
    {
      // The user's git settings for that address come first; empty, none.
      const UserGitConfig user("[http \"https://192.0.2.7\"]\n\tproxy = http://192.0.2.51:8080\n");
      EXPECT_EQ(ports(), QList<quint16>{8080});
    }
    {
      const UserGitConfig user("[http]\n\tproxy =\n");
      EXPECT_EQ(ports(), QList<quint16>{443});
    }
    const SessionVariable direct("no_proxy", "192.0.2.0/24");
    EXPECT_EQ(ports(), QList<quint16>{443});
  }
  // A proxy by its name is pinned as a host is.
  const SessionVariable proxy("https_proxy", "http://localhost:3128");
  const FarSideFolder far = farSideFolderOf(vault, address);
  EXPECT_EQ(far.ports, QList<quint16>{3128});
  ASSERT_EQ(far.webPins.size(), 1);
  EXPECT_EQ(far.webPins[0].host, "localhost");
  EXPECT_EQ(far.webPins[0].port, 3128);
  EXPECT_FALSE(far.webPins[0].addresses.isEmpty());
}

TEST(SyncDestinationTest, AnSshCommandOtherThanOpenSshsIsNeverGuessed) {
  const QString vault = makeTempFolder(QStringLiteral("notes"));
  for (const QByteArray& settings : {QByteArray("[core]\n\tsshCommand = plink -batch\n"),
                                     QByteArray("[core]\n\tsshCommand = ssh $(cat /tmp/x)\n"),
                                     QByteArray("[ssh]\n\tvariant = putty\n")}) {
    const UserGitConfig user(settings);
    const FarSideFolder far = farSideFolderOf(vault, "ssh://192.0.2.7/x.git");
    EXPECT_EQ(far.reach, Reach::computerUnknown) << settings.toStdString();
    EXPECT_FALSE(far.why.isEmpty());
  }
}

TEST(SyncDestinationTest, ARepositoryInsideTheNotesFolderIsNeverARemote) {
  const QString vault = makeTempFolder(QStringLiteral("notes"));
  QDir().mkpath(vault + "/attachments");
  git(vault, {"init", "-q", "--bare", vault + "/attachments/x.git"});
  const QString outside = makeTempFolder(QStringLiteral("outside"));
  QFile::link(vault + "/attachments/x.git", outside + "/link.git");
  const VaultRemote remote{"origin", {}, {}};
  for (const QString& address : QStringList{vault + "/attachments/x.git", "../" + QFileInfo(vault).fileName() + "/attachments/x.git",
                                "file://" + vault + "/attachments/x%2egit", outside + "/link.git"}) {
    const std::optional<QString> refused = checkFolderRemote(vault, remote, farSideFolderOf(vault, address));
    ASSERT_TRUE(refused) << address.toStdString();
    EXPECT_TRUE(refused->contains("inside the notes folder itself")) << refused->toStdString();
  }
}

TEST(SyncDestinationTest, AFarSideIsReadWithoutWaitingOnAFifo) {
  const QString far = makeTempFolder(QStringLiteral("far"));
  git(far, {"init", "-q", "--bare", far + "/x.git"});
  const QString repository = far + "/x.git";
  QFile::remove(repository + "/HEAD");
  ASSERT_EQ(::mkfifo(QFile::encodeName(repository + "/HEAD").constData(), 0600), 0);
  std::future<bool> entered = std::async(std::launch::async, [&] { return repositoryGitEnters(repository).has_value(); });
  const bool finished = entered.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!finished) {
    // Let the reader of an unmended build go.
    QFile writer(repository + "/HEAD");
    if (writer.open(QIODevice::WriteOnly)) writer.close();
  }
  EXPECT_TRUE(finished) << "reading a far side's HEAD waited on the FIFO";
  EXPECT_FALSE(entered.get());
}

TEST(SyncDestinationTest, ACommonDirFileIsLookedUpAsGitLooksItUp) {
  const QString far = makeTempFolder(QStringLiteral("far"));
  struct Case {
    const char* what;
    std::function<void(const QString& gitDir)> arrange;
  };
  const QList<Case> cases{
      {"a dangling link", [&](const QString& gitDir) { QFile::link(far + "/nowhere", gitDir + "/commondir"); }},
      {"a link to a file naming the repository itself",
       [&](const QString& gitDir) {
         writeFile(far + "/named", ".\n");
         QFile::link(far + "/named", gitDir + "/commondir");
       }},
      {"a FIFO", [&](const QString& gitDir) { ::mkfifo(QFile::encodeName(gitDir + "/commondir").constData(), 0600); }},
  };
  int made = 0;
  for (const Case& c : cases) {
    const QString repository = committedRepository(far + "/repo" + QString::number(++made));
    c.arrange(repository + "/.git");
    std::future<bool> entered = std::async(std::launch::async, [&] { return repositoryGitEnters(repository).has_value(); });
    const bool finished = entered.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!finished) {
      QFile writer(repository + "/.git/commondir");
      if (writer.open(QIODevice::WriteOnly)) writer.close();
    }
    ASSERT_TRUE(finished) << c.what << ": waited on the far side's commondir";
    if (QFileInfo(repository + "/.git/commondir").isFile()) {
      bool ok = false;
      git(far, {"ls-remote", repository}, &ok);
      EXPECT_EQ(entered.get(), ok) << c.what;
    } else {
      EXPECT_FALSE(entered.get()) << c.what;
    }
  }
}

}  // namespace
}  // namespace brevio
