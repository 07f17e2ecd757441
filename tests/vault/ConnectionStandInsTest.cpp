// git's connections go through Tavlin's stand-ins, which judge each when
// git makes it: only a connection the look before the sync judged is made,
// ssh is run pinned to the address judged, and a connection that differs
// from every judged one is refused with the sentence the library shows.

#include "GitFixtures.h"

#include "support/TestSupport.h"
#include "vault/JudgedConnections.h"
#include "vault/SshStandIn.h"
#include "vault/StandInProgram.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace test;
using Kind = JudgedConnection::Kind;

TEST(ConnectionStandInsTest, OnlyAConnectionLikeAJudgedOneIsMade) {
  const QList<JudgedConnection> judged{{Kind::ssh, false, {}, {22}},
                                       {Kind::ssh, true, QStringLiteral("/srv/notes.git"), {2222}},
                                       {Kind::server, false, {}, {9418}},
                                       {Kind::folder, true, QStringLiteral("/home/me/backup.git"), {}}};
  struct Case {
    const char* what;
    SeenConnection seen;
    bool made;
  };
  const QList<Case> cases{
      {"elsewhere over ssh, on the judged port", {Kind::ssh, false, {}, 22, "box", "192.0.2.7"}, true},
      {"elsewhere over ssh, on another port", {Kind::ssh, false, {}, 2022, "box", "192.0.2.7"}, false},
      {"here over ssh, though judged elsewhere", {Kind::ssh, true, "/srv/other.git", 22, "box", "127.0.0.1"}, false},
      {"here over ssh, to the judged folder", {Kind::ssh, true, "/srv/notes.git/", 2222, "box", "127.0.0.1"}, true},
      {"here over ssh, to the judged folder on another port",
       {Kind::ssh, true, "/srv/notes.git", 22, "box", "127.0.0.1"},
       false},
      {"git's daemon elsewhere", {Kind::server, false, {}, 9418, "box", "192.0.2.7"}, true},
      {"git's daemon here, though judged elsewhere", {Kind::server, true, "/srv/notes.git", 9418, "box", "::1"}, false},
      {"the judged folder", {Kind::folder, true, "/home/me/./backup.git", 0, "/home/me/backup.git", {}}, true},
      {"another folder", {Kind::folder, true, "/home/me/notes/attachments/x.git", 0, "x", {}}, false},
  };
  for (const Case& c : cases) {
    const std::optional<QString> refused = refusalOfConnection(c.seen, judged);
    EXPECT_EQ(!refused.has_value(), c.made) << c.what;
    if (refused) {
      EXPECT_TRUE(refused->contains(c.seen.host)) << c.what << ": " << refused->toStdString();
    }
  }
  EXPECT_TRUE(refusalOfConnection({Kind::ssh, false, {}, 22, "box", "192.0.2.7"}, {}).has_value())
      << "with nothing judged, nothing is made";
  // As the stand-ins are handed them.
  const QList<JudgedConnection> decoded = decodedJudgedConnections(encodedJudgedConnections(judged));
  ASSERT_EQ(decoded.size(), judged.size());
  for (qsizetype i = 0; i < judged.size(); ++i) {
    EXPECT_EQ(decoded[i].kind, judged[i].kind);
    EXPECT_EQ(decoded[i].thisComputer, judged[i].thisComputer);
    EXPECT_EQ(decoded[i].folder, judged[i].folder);
    EXPECT_EQ(decoded[i].ports, judged[i].ports);
  }
}

TEST(ConnectionStandInsTest, SshIsPinnedToTheJudgedAddressAndChecksTheKeyUnderItsName) {
  const SshCommand command{QStringLiteral("/usr/bin/ssh"), {QStringLiteral("-F"), QStringLiteral("/home/me/ssh")}};
  SshTarget target;
  target.hostname = QStringLiteral("notes.example.org");
  target.port = 2222;
  const QStringList git{QStringLiteral("-p"), QStringLiteral("2222"), QStringLiteral("notes"),
                        QStringLiteral("git-upload-pack '/x.git'")};
  EXPECT_EQ(pinnedSshArguments(command, {target, QHostAddress(QStringLiteral("192.0.2.7"))}, {}, git),
            QStringList({"-oHostName=192.0.2.7", "-oPort=2222", "-oProxyJump=none",
                         "-oHostKeyAlias=[notes.example.org]:2222", "-F", "/home/me/ssh"}) +
                git)
      << "the pins go first, as ssh takes the first value it is given: no Match block for the address may give "
         "another port or a jump host";
  target.port = 22;
  target.hostKeyAlias = QStringLiteral("my-alias");
  EXPECT_EQ(pinnedSshArguments(command, {target, QHostAddress(QStringLiteral("::ffff:192.0.2.7"))}, {}, git),
            QStringList({"-oHostName=192.0.2.7", "-oPort=22", "-oProxyJump=none", "-oHostKeyAlias=my-alias", "-F",
                         "/home/me/ssh"}) +
                git)
      << "the user's own alias stays, and a mapped address is written as ssh reads it";
  // Through a jump host: ssh reaches the first hop, pinned, as a program of
  // Tavlin's making, and the target through it.
  target.hostKeyAlias.clear();
  const QStringList jumped = pinnedSshArguments(command, {target, QHostAddress(QStringLiteral("192.0.2.8"))},
                                                jumpHopsOf(QStringLiteral("me@hop:2022")), git);
  ASSERT_EQ(jumped.size(), 3 + git.size());
  EXPECT_EQ(jumped.mid(1, 2), command.options);
  EXPECT_EQ(jumped.mid(3), git);
  EXPECT_EQ(jumped[0], "-oProxyCommand='/usr/bin/ssh' '-oHostName=192.0.2.8' '-oPort=22' '-oProxyJump=none' "
                       "'-oHostKeyAlias=notes.example.org' '-F' '/home/me/ssh' -W '[%h]:%p' '-l' 'me' '-p' '2022' '--' "
                       "'hop'");
}

// The stand-in as git starts it in a sync: handed what git hands ssh (or
// its proxy), the connections judged before and the user's ssh command.
struct StandInRun {
  int exitCode = -1;
  QByteArray output;
  QString errorOutput;
};

StandInRun runStandIn(const QStringList& arguments, const QList<JudgedConnection>& judged, const QStringList& ssh,
                      const QByteArray& input = {}) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QLatin1String(kStandInModeVariable), QStringLiteral("connect"));
  environment.insert(QLatin1String(kJudgedConnectionsVariable),
                     QString::fromLatin1(encodedJudgedConnections(judged)));
  environment.insert(QLatin1String(kUsersSshVariable),
                     QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ssh)).toJson(QJsonDocument::Compact)));
  process.setProcessEnvironment(environment);
  process.start(standInProgram(), arguments);
  process.write(input);
  process.closeWriteChannel();
  // The test's own listeners answer meanwhile.
  for (int waited = 0; !process.waitForFinished(50) && waited < 600; ++waited) QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  return {process.exitCode(), process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())};
}

// A loopback port that takes connections and counts them.
struct Listener {
  QTcpServer server;
  Listener() { server.listen(QHostAddress::LocalHost, 0); }
  quint16 port() const { return server.serverPort(); }
  bool connected() { return server.waitForNewConnection(0) || server.hasPendingConnections(); }
};

TEST(ConnectionStandInsTest, AnSshConnectionThatLeadsHereWhereTheLookSawElsewhereIsRefused) {
  Listener here;
  ASSERT_TRUE(here.server.isListening());
  const QString config = makeTempFolder(QStringLiteral("ssh")) + "/config";
  // What ssh's settings say now, after the look judged the remote to be
  // another computer's on port 22: the alias leads here, straight or
  // through a jump host.
  ASSERT_TRUE(writeFile(config, QStringLiteral("Host box\n\tHostName localhost\n\tPort %1\n"
                                               "Host far\n\tHostName 192.0.2.9\n\tProxyJump box\n"
                                               "Host *\n\tBatchMode yes\n")
                                    .arg(here.port())
                                    .toUtf8()));
  const QStringList ssh{QStandardPaths::findExecutable(QStringLiteral("ssh")), QStringLiteral("-F"), config};
  const QList<JudgedConnection> elsewhere{{Kind::ssh, false, {}, {22, here.port()}}};
  for (const QString& host : {QStringLiteral("box"), QStringLiteral("far")}) {
    const StandInRun run = runStandIn({QStringLiteral("--ssh"), host, QStringLiteral("git-receive-pack '/srv/x.git'")}, elsewhere, ssh);
    EXPECT_NE(run.exitCode, 0) << host.toStdString();
    const std::optional<QString> refused = standInRefusalIn(run.errorOutput);
    ASSERT_TRUE(refused) << host.toStdString() << ": " << run.errorOutput.toStdString();
    EXPECT_TRUE(refused->contains(host == u"box" ? "this computer" : "jump host on this computer"))
        << refused->toStdString();
    EXPECT_FALSE(here.connected()) << host.toStdString() << ": connected all the same";
  }
}

TEST(ConnectionStandInsTest, AJudgedSshConnectionRunsTheRealSshToTheAddressItJudged) {
  Listener here;
  ASSERT_TRUE(here.server.isListening());
  const QString config = makeTempFolder(QStringLiteral("ssh")) + "/config";
  ASSERT_TRUE(writeFile(config, QStringLiteral("Host box\n\tHostName localhost\n\tPort %1\n\tAddressFamily inet\n"
                                               "Host *\n\tBatchMode yes\n\tConnectTimeout 5\n")
                                    .arg(here.port())
                                    .toUtf8()));
  const QStringList ssh{QStandardPaths::findExecutable(QStringLiteral("ssh")), QStringLiteral("-v"),
                        QStringLiteral("-F"), config};
  const QList<JudgedConnection> judged{{Kind::ssh, true, QStringLiteral("/srv/x.git"), {here.port()}}};
  QTcpSocket* accepted = nullptr;
  QObject::connect(&here.server, &QTcpServer::newConnection, [&] {
    accepted = here.server.nextPendingConnection();
    accepted->close();  // no ssh server: ssh fails once it connected
  });
  const StandInRun run = runStandIn({QStringLiteral("--ssh"), QStringLiteral("box"), QStringLiteral("git-upload-pack '/srv/x.git'")}, judged, ssh);
  EXPECT_FALSE(standInRefusalIn(run.errorOutput)) << run.errorOutput.toStdString();
  // ssh connected to the address the stand-in resolved, never to the name.
  EXPECT_TRUE(run.errorOutput.contains(QStringLiteral("Connecting to 127.0.0.1 [127.0.0.1] port %1").arg(here.port())))
      << run.errorOutput.toStdString();
  EXPECT_FALSE(run.errorOutput.contains(QStringLiteral("Connecting to localhost"))) << run.errorOutput.toStdString();
}

// A name the resolver gives no address (a remote typed wrong, a network
// gone) reaches nothing: git's run fails as one that could not reach its
// remote, which the library tells as such, not as a refused notes folder.
TEST(ConnectionStandInsTest, ANameWithNoAddressReachesNothingAndIsNoRefusal) {
  const QString config = makeTempFolder(QStringLiteral("ssh")) + "/config";
  ASSERT_TRUE(writeFile(config, QByteArray("Host *\n\tBatchMode yes\n")));
  const QStringList ssh{QStandardPaths::findExecutable(QStringLiteral("ssh")), QStringLiteral("-F"), config};
  const QList<JudgedConnection> elsewhere{{Kind::ssh, false, {}, {22}}};
  const StandInRun run = runStandIn(
      {QStringLiteral("--ssh"), QStringLiteral("notes.invalid"), QStringLiteral("git-upload-pack '/srv/x.git'")},
      elsewhere, ssh);
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_FALSE(standInRefusalIn(run.errorOutput)) << run.errorOutput.toStdString();
  EXPECT_TRUE(run.errorOutput.contains(QStringLiteral("Could not resolve hostname notes.invalid")))
      << run.errorOutput.toStdString();
}

TEST(ConnectionStandInsTest, GitsProxyStandInConnectsOnlyWhereTheFolderWasJudged) {
  Listener here;
  ASSERT_TRUE(here.server.isListening());
  const QByteArray body = QByteArray("git-upload-pack /srv/x.git") + '\0' + "host=localhost" + '\0';
  const QByteArray request = QByteArray::number(body.size() + 4, 16).rightJustified(4, '0') + body;
  const QStringList hostAndPort{QStringLiteral("localhost"), QString::number(here.port())};
  // Judged elsewhere: nothing connects.
  StandInRun run = runStandIn(hostAndPort, {{Kind::server, false, {}, {here.port()}}}, {}, request);
  ASSERT_TRUE(standInRefusalIn(run.errorOutput)) << run.errorOutput.toStdString();
  EXPECT_FALSE(here.connected());
  // Judged here, that folder: the far side gets git's request as git wrote it.
  QByteArray received;
  QObject::connect(&here.server, &QTcpServer::newConnection, [&] {
    QTcpSocket* socket = here.server.nextPendingConnection();
    socket->waitForReadyRead(10000);
    received = socket->readAll();
    socket->close();
  });
  run = runStandIn(hostAndPort, {{Kind::server, true, QStringLiteral("/srv/x.git"), {here.port()}}}, {}, request);
  EXPECT_FALSE(standInRefusalIn(run.errorOutput)) << run.errorOutput.toStdString();
  EXPECT_EQ(received, request);
}

TEST(ConnectionStandInsTest, AFolderRemotesFarSideStartsOnlyForTheJudgedFolder) {
  const QString judgedFolder = makeTempFolder(QStringLiteral("judged")) + "/x.git";
  git(QFileInfo(judgedFolder).path(), {"init", "-q", "--bare", judgedFolder});
  const QString other = makeTempFolder(QStringLiteral("other")) + "/y.git";
  git(QFileInfo(other).path(), {"init", "-q", "--bare", other});
  const QList<JudgedConnection> judged{{Kind::folder, true, judgedFolder, {}}};
  StandInRun run = runStandIn({QStringLiteral("--upload-pack"), other}, judged, {});
  EXPECT_TRUE(standInRefusalIn(run.errorOutput)) << run.errorOutput.toStdString();
  // git's own upload-pack starts for the judged one: it tells what the
  // repository holds and ends at the end of git's request.
  run = runStandIn({QStringLiteral("--upload-pack"), judgedFolder}, judged, {}, "0000");
  EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();
  EXPECT_FALSE(standInRefusalIn(run.errorOutput)) << run.errorOutput.toStdString();
  EXPECT_TRUE(run.output.endsWith("0000")) << run.output.toStdString();
}

}  // namespace
}  // namespace brevio
