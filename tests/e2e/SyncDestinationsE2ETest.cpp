// Where a sync goes is what git and ssh will do with the notes folder's
// addresses, whatever they look like and whatever the user's settings for
// that folder make of them: against the user's own sshd on this computer
// (taking the user's key from their ssh-agent), each address below leads
// back here, straight or through a jump host. A repository inside the notes folder is refused outright;
// every other place is named in the library, nothing is fetched or pushed
// until the user allows it there, the far side's hooks never run, and once
// allowed the sync goes through.

#include "e2e/ChildProcess.h"
#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "e2e/WorldGit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevio::e2e {
namespace {

quint16 freeLoopbackPort() {
  QTcpServer server;
  return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

QString ownAccount() { return QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name); }

// The user's own ssh server on loopback and their agent holding the key it
// lets in; the user's ssh settings (through core.sshCommand, as the world's
// ssh reads no home of its own) know its host key and an alias for it.
struct UsersSsh {
  quint16 port = 0;
  std::unique_ptr<ChildProcess> server;
  std::unique_ptr<ChildProcess> agent;
  QString problem;
};

UsersSsh startUsersSsh(World& world) {
  UsersSsh ssh;
  const QString folder = world.root() + QStringLiteral("/sshd");
  const QString home = world.home();
  QDir().mkpath(folder);
  QDir().mkpath(home + QStringLiteral("/.ssh"));
  const QString hostKey = folder + QStringLiteral("/host");
  const QString key = folder + QStringLiteral("/user");
  if (world.run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", hostKey}) != 0 ||
      world.run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", key}) != 0) {
    ssh.problem = QStringLiteral("ssh-keygen made no keys");
    return ssh;
  }
  QFile::copy(key + QStringLiteral(".pub"), folder + QStringLiteral("/authorized_keys"));
  ssh.port = freeLoopbackPort();
  if (::geteuid() == 0) QDir().mkpath(QStringLiteral("/run/sshd"));
  writeWorldFile(folder + QStringLiteral("/sshd_config"),
            QStringLiteral("Port %1\nListenAddress 127.0.0.1\nListenAddress ::1\nHostKey %2\nPidFile none\n"
                           "AuthorizedKeysFile %3\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                           "PubkeyAuthentication yes\nUsePAM no\nStrictModes no\nPermitRootLogin prohibit-password\n"
                           "LogLevel ERROR\n")
                .arg(ssh.port)
                .arg(hostKey, folder + QStringLiteral("/authorized_keys"))
                .toUtf8());
  ssh.server = world.startProgram(QStringLiteral("sshd"), QStringLiteral("/usr/sbin/sshd"),
                                  {"-D", "-e", "-f", folder + QStringLiteral("/sshd_config")});
  const QString agentSocket = world.root() + QStringLiteral("/agent.sock");
  ssh.agent = world.startProgram(QStringLiteral("ssh-agent"), QStringLiteral("ssh-agent"), {"-D", "-a", agentSocket});
  // The agent names its socket once it listens on it; the file alone is made
  // before that, and a key handed over in between would be refused.
  if (!ssh.server || !ssh.agent ||
      !waitUntil([&] { return ssh.agent->output().contains("SSH_AUTH_SOCK=") || !ssh.agent->running(); }, 60000) ||
      !ssh.agent->running()) {
    ssh.problem = QStringLiteral("sshd or ssh-agent did not start");
    return ssh;
  }
  world.setEnvironmentVariable(QStringLiteral("SSH_AUTH_SOCK"), agentSocket);
  if (world.run(QStringLiteral("ssh-add"), {"-q", key}) != 0) {
    ssh.problem = QStringLiteral("ssh-add could not give the agent the key");
    return ssh;
  }
  QFile hostPublic(hostKey + QStringLiteral(".pub"));
  hostPublic.open(QIODevice::ReadOnly);
  const QString hostLine = QString::fromUtf8(hostPublic.readAll()).section(u' ', 0, 1);
  writeWorldFile(home + QStringLiteral("/.ssh/known_hosts"),
            QStringLiteral("[127.0.0.1]:%1 %2\n[::1]:%1 %2\n[localhost]:%1 %2\n").arg(ssh.port).arg(hostLine).toUtf8());
  writeWorldFile(home + QStringLiteral("/.ssh/config"),
            QStringLiteral("Host notes-alias\n\tHostName 127.0.0.1\n\tPort %1\n\tUser %2\n"
                           "Host *\n\tBatchMode yes\n\tStrictHostKeyChecking yes\n\tUserKnownHostsFile %3\n"
                           "\tIdentityFile none\n")
                .arg(ssh.port)
                .arg(ownAccount(), home + QStringLiteral("/.ssh/known_hosts"))
                .toUtf8());
  return ssh;
}

// A repository of the user's outside the notes folder, with hooks that
// leave a mark if they ever run.
QString farRepository(World& world, const QString& path, const QString& marker) {
  world.run(QStringLiteral("git"), {"init", "-q", "--bare", path});
  for (const char* hook : {"pre-receive", "update", "post-receive", "post-update", "reference-transaction"}) {
    const QString file = path + QStringLiteral("/hooks/") + QLatin1String(hook);
    writeWorldFile(file, ("#!/bin/sh\necho " + QByteArray(hook) + " >> '" + marker.toUtf8() + "'\ncat >/dev/null\n"));
    ::chmod(QFile::encodeName(file).constData(), 0755);
  }
  return QFileInfo(path).canonicalFilePath();
}

// The notes folder as it is handed over for the next row: without the
// app's guide, which the app then writes and commits at its start, and so
// syncs.
void handOver(World& world) {
  QFile::remove(world.vault() + QStringLiteral("/AGENTS.md"));
  QFile::remove(world.vault() + QStringLiteral("/CLAUDE.md"));
  gitIn(world, world.vault(), {"add", "-A"});
  gitIn(world, world.vault(), {"commit", "-qm", "Handed over"});
}

int guideCommits(World& world) {
  return gitOutputIn(world, world.vault(), {"log", "--format=%s"}).count(QStringLiteral("Tavlin: agent access docs"));
}

struct Row {
  QString what;
  // The remote's settings: each "key=value" set with git config --add.
  QStringList settings;
  QString farSide;  // the repository it leads to
};

bool allowedRowSyncs(World& world, const Row& row, const QString& marker, int index) {
  const QString vault = world.vault();
  world.run(QStringLiteral("git"), {"-C", vault, "remote", "remove", "origin"});
  handOver(world);
  for (const QString& setting : row.settings) {
    if (gitIn(world, vault, {"config", "--add", setting.section(u'=', 0, 0), setting.section(u'=', 1)}) != 0) {
      ADD_FAILURE() << row.what.toStdString() << ": could not set " << setting.toStdString();
      return false;
    }
  }
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  if (!window) {
    ADD_FAILURE() << "no library window; the log:\n" << world.appLog().toStdString();
    return false;
  }
  const QString question = "the notes folder's remote origin leads to " + row.farSide + " on this computer";
  const bool asked = world.waitForLog(question, 60000);
  EXPECT_TRUE(asked) << row.what.toStdString() << "\n" << world.appLog().toStdString();
  const bool shown = waitForText(world, QStringLiteral("remote origin leads"), *window).has_value();
  world.screenshot(QStringLiteral("row-%1-asks").arg(index), *window);
  EXPECT_TRUE(shown) << row.what.toStdString() << ": " << world.desktop().readText(*window).toStdString();
  EXPECT_EQ(gitOutputIn(world, row.farSide, {"for-each-ref"}), QString()) << row.what.toStdString() << ": pushed unasked";
  bool synced = false;
  if (asked && clickText(world, QStringLiteral("Allow"), *window)) {
    synced = waitUntil([&] { return !gitOutputIn(world, row.farSide, {"for-each-ref", "refs/heads"}).isEmpty(); }, 60000);
    // The run that synced met no refusal: the banner goes.
    EXPECT_TRUE(waitUntil([&] { return !world.desktop().findText(QStringLiteral("remote origin leads"), *window); }, 30000))
        << row.what.toStdString() << ": " << world.desktop().readText(*window).toStdString();
    world.screenshot(QStringLiteral("row-%1-allowed").arg(index), *window);
  }
  world.stopApp();
  EXPECT_TRUE(synced) << row.what.toStdString() << "\n" << world.appLog().toStdString();
  EXPECT_FALSE(QFile::exists(marker)) << row.what.toStdString() << ": a hook of the far side ran";
  return synced;
}

void prepareVault(World& world) {
  ASSERT_TRUE(writeWorldFile(world.vault() + QStringLiteral("/meetings/2026/03/standup.md"), "---\ntitle: Standup\n---\n"));
  ASSERT_TRUE(world.commitVaultAsIs());
}

TEST(E2ESyncDestinations, EveryFormOfAnAddressBackHereIsNamedAndUsedOnlyOnceAllowed) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  UsersSsh ssh = startUsersSsh(world);
  ASSERT_TRUE(ssh.problem.isEmpty()) << ssh.problem.toStdString();
  const QString home = world.home();
  const QString user = ownAccount();
  const QString marker = world.root() + QStringLiteral("/HOOK-RAN");
  const QString port = QString::number(ssh.port);
  ASSERT_TRUE(writeWorldFile(home + QStringLiteral("/.gitconfig"),
                        ("[core]\n\tsshCommand = ssh -F " + home + "/.ssh/config\n"
                         "[url \"ssh://" + user + "@127.0.0.1:" + port + "\"]\n\tinsteadOf = team.example.invalid:\n"
                         "[url \"ssh://" + user + "@localhost:" + port + "\"]\n\tpushInsteadOf = https://push.example.invalid\n")
                            .toUtf8()));
  prepareVault(world);
  QList<Row> rows;
  const QString at = user + "@";
  // Each row leads to a repository of its own, so that each is asked for.
  const auto add = [&](const QString& what, const std::function<QStringList(const QString& far)>& settings) {
    const QString far =
        farRepository(world, world.root() + QStringLiteral("/far%1.git").arg(rows.size()), marker);
    rows.append({what, settings(far), far});
  };
  const auto url = [](const QString& address) { return QStringList{"remote.origin.url=" + address}; };
  // How an escaped or bracketed address is split and decoded is checked
  // against what git itself hands ssh, and where each leads, in the vault's
  // unit tests; here go the forms only the whole road shows: ssh's own
  // settings, the user's rewriting of addresses, and a push address beside
  // the fetch address (escaped, as one of those forms).
  add("git+ssh://", [&](const QString& far) { return url("git+ssh://" + at + "127.0.0.1:" + port + far); });
  add("an ssh Host alias", [&](const QString& far) { return url("notes-alias:" + far); });
  add("the user's insteadOf", [&](const QString& far) { return url("team.example.invalid:" + far); });
  add("the user's pushInsteadOf", [&](const QString& far) { return url("https://push.example.invalid" + far); });
  add("a pushurl", [&](const QString& far) {
    return QStringList{"remote.origin.url=https://192.0.2.7/notes.git",
                       "remote.origin.pushurl=ssh://" + at + "127.0.0.%31:" + port + far};
  });
  for (int index = 0; index < rows.size(); ++index) {
    SCOPED_TRACE(rows[index].what.toStdString());
    allowedRowSyncs(world, rows[index], marker, index);
  }
}

TEST(E2ESyncDestinations, NothingInsideTheNotesFolderIsARemoteAndAFifoHeadHoldsNothingUp) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  UsersSsh ssh = startUsersSsh(world);
  ASSERT_TRUE(ssh.problem.isEmpty()) << ssh.problem.toStdString();
  const QString home = world.home();
  const QString marker = world.root() + QStringLiteral("/HOOK-RAN");
  const QString vault = world.vault();
  const QString user = ownAccount();
  const QString port = QString::number(ssh.port);
  // The user's own rewriting of two short names to their sshd here, behind
  // conditional includes that hold only in the notes folder: one for that
  // folder, one for a remote with such an address. Kept beside their git
  // settings.
  const QString rewrites = world.configHome() + QStringLiteral("/git/rewrites");
  ASSERT_TRUE(writeWorldFile(rewrites + QStringLiteral("/for-the-folder"),
                             ("[url \"ssh://" + user + "@127.0.0.1:" + port + "\"]\n\tinsteadOf = notesbox:\n").toUtf8()));
  ASSERT_TRUE(writeWorldFile(rewrites + QStringLiteral("/for-the-address"),
                             ("[url \"ssh://" + user + "@127.0.0.1:" + port + "\"]\n\tinsteadOf = box:\n").toUtf8()));
  ASSERT_TRUE(writeWorldFile(home + QStringLiteral("/.gitconfig"),
                             ("[core]\n\tsshCommand = ssh -F " + home + "/.ssh/config\n"
                              "[includeIf \"gitdir:" + QFileInfo(vault).canonicalFilePath() + "/\"]\n\tpath = " + rewrites +
                              "/for-the-folder\n"
                              "[includeIf \"hasconfig:remote.*.url:box:/**\"]\n\tpath = " + rewrites + "/for-the-address\n")
                                 .toUtf8()));
  // An alias of the user's ssh settings whose jump host is this computer's sshd.
  QFile sshConfig(home + QStringLiteral("/.ssh/config"));
  ASSERT_TRUE(sshConfig.open(QIODevice::Append));
  sshConfig.write(("Host far-away\n\tHostName 192.0.2.9\n\tProxyJump jump-here\n"
                   "Host jump-here\n\tHostName 127.0.0.1\n\tPort " + port + "\n\tUser " + user + "\n")
                      .toUtf8());
  sshConfig.close();
  prepareVault(world);
  // A bare repository among the attachments, brought along by the folder.
  const QString inside = farRepository(world, vault + QStringLiteral("/attachments/x.git"), marker);
  // A folder remote whose HEAD is a FIFO.
  const QString fifoFar = farRepository(world, world.root() + QStringLiteral("/fifo.git"), marker);
  QFile::remove(fifoFar + QStringLiteral("/HEAD"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifoFar + QStringLiteral("/HEAD")).constData(), 0600), 0);
  struct Refused {
    QString what;
    QString address;
    QString said;
  };
  const QString sshInside = "ssh://" + user + "@127.0.0.%31:" + port + inside;
  const QList<Refused> rows{
      {"an escaped ssh address of a repository inside the notes folder", sshInside,
       ", inside the notes folder itself"},
      {"the user's rewriting for the notes folder (includeIf gitdir:)", "notesbox:" + inside,
       ", inside the notes folder itself"},
      {"the user's rewriting for the remote's address (includeIf hasconfig:)", "box:" + inside,
       ", inside the notes folder itself"},
      {"an alias whose jump host is this computer", QStringLiteral("far-away:/srv/notes.git"),
       "through a jump host on this computer (ProxyJump)"},
      {"a folder path into the notes folder", QStringLiteral("attachments/x.git"), ", inside the notes folder itself"},
      {"a folder remote whose HEAD is a FIFO", fifoFar, "that holds no git repository Tavlin can check"},
  };
  for (int index = 0; index < rows.size(); ++index) {
    const Refused& row = rows[index];
    SCOPED_TRACE(row.what.toStdString());
    world.run(QStringLiteral("git"), {"-C", vault, "remote", "remove", "origin"});
    handOver(world);
    ASSERT_EQ(gitIn(world, vault, {"remote", "add", "origin", row.address}), 0);
    const int guides = guideCommits(world);
    const std::optional<QRect> window = startAppAndOpenLibrary(world);
    ASSERT_TRUE(window) << "no library window; the log:\n" << world.appLog().toStdString();
    EXPECT_TRUE(world.waitForLog(row.said, 60000)) << world.appLog().toStdString();
    EXPECT_TRUE(waitForText(world, QStringLiteral("remote origin"), *window).has_value())
        << world.desktop().readText(*window).toStdString();
    world.screenshot(QStringLiteral("refused-%1").arg(index), *window);
    // The notes commit all the same: no look at the far side held git up.
    EXPECT_TRUE(waitUntil([&] { return guideCommits(world) > guides; }, 60000)) << world.appLog().toStdString();
    world.stopApp();
    EXPECT_EQ(gitOutputIn(world, inside, {"for-each-ref"}), QString());
  }
  EXPECT_FALSE(QFile::exists(marker)) << "a hook of the far side ran";
}

// Git's daemon on loopback, serving this computer's repositories by their
// full paths and taking pushes: it runs the repository's own hooks, so one
// with hooks is refused, and one without is asked for and then synced.
TEST(E2ESyncDestinations, AnEscapedAddressOfGitsDaemonHereIsJudgedAndAskedFor) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const quint16 port = freeLoopbackPort();
  const auto daemon = world.startProgram(
      QStringLiteral("git-daemon"), QStringLiteral("git"),
      {"daemon", "--reuseaddr", "--listen=127.0.0.1", "--port=" + QString::number(port), "--export-all",
       "--enable=receive-pack", "--informative-errors"});
  ASSERT_TRUE(daemon);
  const QString marker = world.root() + QStringLiteral("/HOOK-RAN");
  prepareVault(world);
  const QString hooked = farRepository(world, world.root() + QStringLiteral("/hooked.git"), marker);
  const QString plain = world.root() + QStringLiteral("/plain.git");
  ASSERT_EQ(world.run(QStringLiteral("git"), {"init", "-q", "--bare", plain}), 0);
  QDir(plain + QStringLiteral("/hooks")).removeRecursively();
  const QString plainPlace = QFileInfo(plain).canonicalFilePath();
  const QString escaped = "git://127.0.0.%31:" + QString::number(port);
  const QString vault = world.vault();

  handOver(world);
  ASSERT_EQ(gitIn(world, vault, {"remote", "add", "origin", escaped + hooked}), 0);
  std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  EXPECT_TRUE(world.waitForLog("leads back to this computer, to a folder whose", 60000)) << world.appLog().toStdString();
  EXPECT_TRUE(waitForText(world, QStringLiteral("remote origin"), *window).has_value());
  world.screenshot(QStringLiteral("daemon-with-hooks-refused"), *window);
  world.stopApp();
  EXPECT_EQ(gitOutputIn(world, hooked, {"for-each-ref"}), QString());

  world.run(QStringLiteral("git"), {"-C", vault, "remote", "remove", "origin"});
  handOver(world);
  ASSERT_EQ(gitIn(world, vault, {"remote", "add", "origin", escaped + plain}), 0);
  window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog("the notes folder's remote origin leads to " + plainPlace + " on this computer", 60000))
      << world.appLog().toStdString();
  world.screenshot(QStringLiteral("daemon-asks"), *window);
  EXPECT_EQ(gitOutputIn(world, plain, {"for-each-ref"}), QString()) << "pushed before the user allowed it";
  ASSERT_TRUE(clickText(world, QStringLiteral("Allow"), *window)) << world.desktop().readText(*window).toStdString();
  const bool synced =
      waitUntil([&] { return !gitOutputIn(world, plain, {"for-each-ref", "refs/heads"}).isEmpty(); }, 60000);
  EXPECT_TRUE(waitUntil([&] { return !world.desktop().findText(QStringLiteral("remote origin leads"), *window); }, 30000))
      << world.desktop().readText(*window).toStdString();
  world.screenshot(QStringLiteral("daemon-allowed"), *window);
  world.stopApp();
  EXPECT_TRUE(synced) << world.appLog().toStdString();
  EXPECT_FALSE(QFile::exists(marker)) << "a hook of the far side ran";
}

// The user's ssh settings hold a block for the address this computer's
// name resolves to (Match host 127.0.0.1), which ssh reads only once that
// address is pinned as the host it connects to: another port, where
// something else listens, and a jump host. Once allowed, the sync goes to
// the place judged and asked for, and the other port is never reached. A
// block that names a program for the address leaves the connection refused,
// with a sentence.
TEST(E2ESyncDestinations, ABlockOfTheUsersSshSettingsForThePinnedAddressSendsNothingElsewhere) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  UsersSsh ssh = startUsersSsh(world);
  ASSERT_TRUE(ssh.problem.isEmpty()) << ssh.problem.toStdString();
  QTcpServer elsewhere;
  ASSERT_TRUE(elsewhere.listen(QHostAddress::LocalHost, 0));
  const QString home = world.home();
  const QString marker = world.root() + QStringLiteral("/HOOK-RAN");
  const QString settings = home + QStringLiteral("/.ssh/with_match");
  ASSERT_TRUE(writeWorldFile(home + QStringLiteral("/.gitconfig"), ("[core]\n\tsshCommand = ssh -F " + settings + "\n").toUtf8()));
  const auto useBlock = [&](const QString& block) {
    return writeWorldFile(settings, (block + QStringLiteral("Host localhost\n\tPort %1\n\tUser %2\nInclude %3\n")
                                                 .arg(ssh.port)
                                                 .arg(ownAccount(), home + QStringLiteral("/.ssh/config")))
                                        .toUtf8());
  };
  prepareVault(world);
  const QString far = farRepository(world, world.root() + QStringLiteral("/far.git"), marker);
  ASSERT_TRUE(useBlock(QStringLiteral("Match host 127.0.0.1\n\tPort %1\n\tProxyJump jump.example.invalid\n")
                           .arg(elsewhere.serverPort())));
  allowedRowSyncs(world, {"a Match block for the pinned address", {"remote.origin.url=ssh://localhost" + far}, far},
                  marker, 0);
  EXPECT_FALSE(elsewhere.waitForNewConnection(0)) << "ssh went to the port of the block for the address";

  ASSERT_TRUE(useBlock(QStringLiteral("Match host 127.0.0.1\n\tProxyCommand nc 127.0.0.1 %1\n").arg(elsewhere.serverPort())));
  handOver(world);
  const QString before = gitOutputIn(world, far, {"for-each-ref"});
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  EXPECT_TRUE(world.waitForLog(QStringLiteral("a Match block for the address"), 60000)) << world.appLog().toStdString();
  EXPECT_TRUE(waitForText(world, QStringLiteral("remote origin"), *window).has_value())
      << world.desktop().readText(*window).toStdString();
  world.screenshot(QStringLiteral("match-block-program-refused"), *window);
  world.stopApp();
  EXPECT_EQ(gitOutputIn(world, far, {"for-each-ref"}), before) << "pushed through the block's program";
  EXPECT_FALSE(elsewhere.waitForNewConnection(0)) << "ssh went to the program of the block for the address";
  EXPECT_FALSE(QFile::exists(marker)) << "a hook of the far side ran";
}

// A notes folder with 1,500 remotes besides the one it syncs with, an
// address each on other computers and the last a folder of this computer:
// the sync looks only at the one it uses, asks for that one alone, and once
// allowed pushes there.
TEST(E2ESyncDestinations, ASyncWithFifteenHundredOtherRemotesLooksOnlyAtTheOneItUses) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString marker = world.root() + QStringLiteral("/HOOK-RAN");
  prepareVault(world);
  const QString far = farRepository(world, world.root() + QStringLiteral("/far.git"), marker);
  QByteArray others;
  for (int remote = 0; remote < 1500; ++remote) {
    const QByteArray name = "copy-" + QByteArray::number(remote);
    others += "[remote \"" + name + "\"]\n\turl = ssh://" + name + ".example.invalid/notes.git\n";
  }
  const QString here = farRepository(world, world.root() + QStringLiteral("/copy-here.git"), marker);
  others += "[remote \"copy-here\"]\n\turl = " + here.toUtf8() + "\n";
  QFile config(world.vault() + QStringLiteral("/.git/config"));
  ASSERT_TRUE(config.open(QIODevice::Append));
  config.write(others);
  config.close();
  allowedRowSyncs(world, {"1,500 other remotes", {"remote.origin.url=" + far}, far}, marker, 0);
  EXPECT_FALSE(world.appLog().contains(QStringLiteral("copy-"))) << world.appLog().toStdString();
}

}  // namespace
}  // namespace brevio::e2e
