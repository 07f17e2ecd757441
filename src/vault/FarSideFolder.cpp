#include "vault/FarSideFolder.h"

#include "vault/GitAddressProbe.h"
#include "vault/SyncLooks.h"
#include "vault/VaultGitSettings.h"

#include "platform/core/ProcessRunner.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <ifaddrs.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>

namespace brevio {

namespace {

FarSideFolder folder(const QString& path, FarSideFolder::Runner runner) {
  return {FarSideFolder::Reach::folder, runner, path, {}};
}

FarSideFolder unknown(const QString& why, FarSideFolder::Runner runner) {
  return {FarSideFolder::Reach::unknown, runner, {}, why};
}

std::optional<QString> homeOf(const QByteArray& account) {
  struct passwd* entry = account.isEmpty() ? ::getpwuid(::geteuid()) : ::getpwnam(account.constData());
  if (!entry || !entry->pw_dir) return std::nullopt;
  return QFile::decodeName(entry->pw_dir);
}

// The folder a shell of `account` (empty: the user running the app) starts
// git's far side in: paths from its home folder, ~ and ~name as a shell reads them.
FarSideFolder sshFolder(const QString& account, const QString& path) {
  if (path.startsWith(u'/')) return folder(path, FarSideFolder::Runner::ssh);
  const std::optional<QString> home = homeOf(QFile::encodeName(account));
  if (!home) return unknown("it logs in as " + account + ", an account this computer does not have", FarSideFolder::Runner::ssh);
  if (path.startsWith(u'~')) {
    const qsizetype slash = path.indexOf(u'/');
    const QString name = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    const std::optional<QString> named = name.isEmpty() ? home : homeOf(QFile::encodeName(name));
    if (!named) return unknown("it names the home folder of " + name + ", an account this computer does not have", FarSideFolder::Runner::ssh);
    return folder(*named + rest, FarSideFolder::Runner::ssh);
  }
  return folder(*home + QLatin1Char('/') + path, FarSideFolder::Runner::ssh);
}

bool isLoopbackOrUnspecified(const QHostAddress& address) {
  bool isV4 = false;
  const QHostAddress plain(address.toIPv4Address(&isV4));
  const QHostAddress& judged = isV4 ? plain : address;
  // A connection to the unspecified address reaches this computer too.
  return judged.isLoopback() || judged == QHostAddress::AnyIPv4 || judged == QHostAddress::AnyIPv6;
}

QList<QHostAddress> interfaceAddresses() {
  QList<QHostAddress> addresses;
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return addresses;
  for (struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family == AF_INET || family == AF_INET6) addresses.append(QHostAddress(entry->ifa_addr));
  }
  ::freeifaddrs(list);
  return addresses;
}

bool isOwnAddress(const QHostAddress& address, const QList<QHostAddress>& own) {
  if (isLoopbackOrUnspecified(address)) return true;
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  for (const QHostAddress& mine : own) {
    if (mine.isEqual(address, QHostAddress::TolerantConversion)) return true;
    if (isV4 && mine.protocol() == QAbstractSocket::IPv4Protocol && mine.toIPv4Address() == v4) return true;
  }
  return false;
}

// Every address the system's resolver gives for `host`, literals in any
// form it reads (127.1, 2130706433) among them.
QList<QHostAddress> resolved(const QString& host) {
  QList<QHostAddress> addresses;
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0) return addresses;
  for (struct addrinfo* entry = found; entry; entry = entry->ai_next) addresses.append(QHostAddress(entry->ai_addr));
  ::freeaddrinfo(found);
  return addresses;
}

bool isOwnName(const QString& host) {
  if (host == u"localhost" || host.endsWith(u".localhost")) return true;
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0) return false;
  const QString own = QString::fromUtf8(name).toLower();
  return !own.isEmpty() && (host == own || host == own.section(u'.', 0, 0) || host.startsWith(own + QLatin1Char('.')));
}

}  // namespace

bool isThisComputer(const QString& written) {
  QString host = written.toLower();
  if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
  while (host.endsWith(u'.')) host.chop(1);
  if (host.isEmpty()) return false;
  if (isOwnName(host)) return true;
  const QList<QHostAddress> own = interfaceAddresses();
  const QHostAddress literal(host);
  if (!literal.isNull()) return isOwnAddress(literal, own);
  for (const QHostAddress& address : resolved(host)) {
    if (isOwnAddress(address, own)) return true;
  }
  return false;
}

namespace {

const QString kUnreadSettings =
    QStringLiteral("git could not read your own git settings, which may rewrite the address");

FarSideFolder unresolved(const QString& why) {
  FarSideFolder far;
  far.reach = FarSideFolder::Reach::unresolved;
  far.why = why;
  return far;
}

FarSideFolder elsewhere(QList<quint16> ports, bool overSsh) {
  FarSideFolder far;
  far.ports = std::move(ports);
  far.overSsh = overSsh;
  return far;
}

// Git's local transport hands the path to its far side as git read it, run
// in the vault.
FarSideFolder folderConnection(const QString& vault, const QString& path) {
  if (path.startsWith(u'~')) {
    return unknown(QStringLiteral("it begins with ~, which git reads as a home folder"), FarSideFolder::Runner::git);
  }
  return folder(QDir::isRelativePath(path) ? QDir::cleanPath(vault) + QLatin1Char('/') + path : path,
                FarSideFolder::Runner::git);
}

// The ssh git starts, with the options the user's git settings give it.
struct SshCommand {
  QString program;
  QStringList options;
};

std::optional<SshCommand> sshCommandOf(const UsersGitSettings& settings, QString* why) {
  if (settings.sshVariant && settings.sshVariant != u"ssh" && settings.sshVariant != u"auto") {
    *why = QStringLiteral("your git settings name an ssh other than OpenSSH's (ssh.variant), which Tavlin cannot ask "
                          "where it connects");
    return std::nullopt;
  }
  const QString line = settings.sshCommand.value_or(QStringLiteral("ssh"));
  static const QRegularExpression shellSyntax(QStringLiteral("[|&;<>()$`\\n*?]"));
  QStringList words = QProcess::splitCommand(line);
  if (line.contains(shellSyntax) || words.isEmpty()) {
    *why = QStringLiteral("your git settings' ssh command (core.sshCommand) is a shell command line Tavlin cannot read");
    return std::nullopt;
  }
  // The shell git runs it in expands a leading ~ of each word.
  for (QString& word : words) {
    if (word == u"~" || word.startsWith(QStringLiteral("~/"))) word = QDir::homePath() + word.mid(1);
  }
  SshCommand command{words.takeFirst(), words};
  if (QFileInfo(command.program).fileName() != u"ssh") {
    *why = "your git settings run " + command.program +
           " for ssh (core.sshCommand), which Tavlin cannot ask where it connects";
    return std::nullopt;
  }
  if (!command.program.contains(u'/')) command.program = QStandardPaths::findExecutable(command.program);
  if (command.program.isEmpty()) {
    *why = QStringLiteral("this computer has no ssh to ask where it connects");
    return std::nullopt;
  }
  return command;
}

// What ssh makes of the arguments git hands it, as `ssh -G` prints it.
struct SshTarget {
  QString user;
  QString hostname;
  quint16 port = 22;
  QString proxyCommand;
  QString proxyJump;
};

std::optional<SshTarget> sshTargetOf(const SshCommand& command, const QStringList& gitArguments, QString* why) {
  ProcessRequest request;
  request.program = command.program;
  request.arguments = command.options + QStringList{QStringLiteral("-G")} + gitArguments;
  request.workingDirectory = QDir::homePath();
  request.environment = cleanEnvironment({QStringLiteral("GIT_")});
  request.timeout = std::chrono::seconds(15);
  const ProcessResult result = ProcessRunner::system().run(request);
  if (!result.succeeded()) {
    *why = QStringLiteral("ssh could not say where it connects (ssh -G: ") +
           QString::fromUtf8(result.standardError).section(u'\n', 0, 0).trimmed() + QStringLiteral(")");
    return std::nullopt;
  }
  SshTarget target;
  bool portRead = false;
  for (const QByteArray& line : result.standardOutput.split('\n')) {
    const qsizetype space = line.indexOf(' ');
    if (space < 0) continue;
    const QByteArray key = line.first(space);
    const QString value = QString::fromUtf8(line.mid(space + 1)).trimmed();
    if (key == "user") target.user = value;
    else if (key == "hostname") target.hostname = value;
    else if (key == "port") target.port = value.toUShort(&portRead);
    else if (key == "proxycommand" && value != u"none") target.proxyCommand = value;
    else if (key == "proxyjump" && value != u"none") target.proxyJump = value;
  }
  if (target.hostname.isEmpty() || !portRead) {
    *why = QStringLiteral("ssh did not say which host and port it connects to");
    return std::nullopt;
  }
  return target;
}

// One hop of a ProxyJump list: "[user@]host[:port]" or "ssh://[user@]host[:port]".
std::pair<QString, quint16> jumpHostOf(QString hop) {
  if (hop.startsWith(QStringLiteral("ssh://"))) hop = hop.mid(6);
  hop = hop.mid(hop.lastIndexOf(u'@') + 1);
  quint16 port = 22;
  const qsizetype bracket = hop.lastIndexOf(u']');
  const qsizetype colon = hop.lastIndexOf(u':');
  if (colon > bracket && (bracket >= 0 || hop.count(u':') == 1)) {
    port = hop.mid(colon + 1).toUShort();
    hop = hop.first(colon);
  }
  if (hop.startsWith(u'[') && hop.endsWith(u']')) hop = hop.mid(1, hop.size() - 2);
  return {hop, port};
}

FarSideFolder sshConnection(const GitConnection& connection, const UsersGitSettings& settings) {
  QString why;
  const std::optional<SshCommand> command = sshCommandOf(settings, &why);
  if (!command) return unresolved(why);
  const std::optional<SshTarget> target = sshTargetOf(*command, connection.sshArguments, &why);
  if (!target) return unresolved(why);
  if (!target->proxyCommand.isEmpty()) {
    return unresolved(QStringLiteral("ssh reaches it through a ProxyCommand, a program of which Tavlin cannot tell "
                                     "where it connects"));
  }
  QList<quint16> ports{target->port};
  if (!target->proxyJump.isEmpty()) {
    for (const QString& hop : target->proxyJump.split(u',', Qt::SkipEmptyParts)) {
      const auto [host, port] = jumpHostOf(hop.trimmed());
      if (isThisComputer(host)) {
        return unresolved(QStringLiteral("ssh reaches it through a jump host on this computer (ProxyJump), from "
                                         "where Tavlin cannot tell where it goes"));
      }
      if (!ports.contains(port)) ports.append(port);
    }
    return elsewhere(ports, true);
  }
  if (!isThisComputer(target->hostname)) return elsewhere(ports, true);
  FarSideFolder far = sshFolder(target->user, connection.path);
  far.ports = ports;
  far.overSsh = true;
  return far;
}

FarSideFolder serverConnection(const GitConnection& connection) {
  if (!isThisComputer(connection.host)) return elsewhere({connection.port}, false);
  FarSideFolder far =
      connection.transport == GitConnection::Transport::daemon && connection.path.startsWith(u'~')
          ? unknown(QStringLiteral("it names a user's folder, which the git daemon maps as it was set up"),
                    FarSideFolder::Runner::server)
          : folder(connection.path, FarSideFolder::Runner::server);
  far.ports = {connection.port};
  return far;
}

FarSideFolder farSideOf(const QString& vault, const QString& address, const UsersGitSettings& settings) {
  QString why;
  const std::optional<GitConnection> connection = connectionGitMakes(address, &why);
  FarSideFolder far;
  if (!connection) far = unresolved(why);
  else if (connection->transport == GitConnection::Transport::folder) far = folderConnection(vault, connection->path);
  else if (connection->transport == GitConnection::Transport::ssh) far = sshConnection(*connection, settings);
  else far = serverConnection(*connection);
  far.address = address;
  return far;
}

}  // namespace

FarSideFolder farSideFolderOf(const QString& vault, const QString& address) {
  const std::optional<UsersGitSettings> settings = usersGitSettings();
  if (!settings) return unresolved(kUnreadSettings);
  return farSideOf(vault, address, *settings);
}

namespace {

QList<FarSideFolder> lookedAtFarSidesOf(const QString& vault, const VaultRemote& remote) {
  QList<FarSideFolder> sides;
  const std::optional<UsersGitSettings> settings = usersGitSettings();
  const RemoteAddresses addresses =
      settings ? addressesGitUses(remote, *settings) : RemoteAddresses{remote.urls, remote.pushAddresses()};
  const auto add = [&](const QString& address, bool pushed) {
    for (FarSideFolder& side : sides) {
      if (side.address != address) continue;
      (pushed ? side.pushed : side.fetched) = true;
      return;
    }
    FarSideFolder side = settings ? farSideOf(vault, address, *settings) : unresolved(kUnreadSettings);
    side.address = address;
    (pushed ? side.pushed : side.fetched) = true;
    sides.append(side);
  };
  for (const QString& address : addresses.fetched) add(address, false);
  for (const QString& address : addresses.pushed) add(address, true);
  return sides;
}

}  // namespace

QList<FarSideFolder> farSidesOf(const QString& vault, const VaultRemote& remote) {
  if (const qsizetype count = remote.urls.size() + remote.pushurls.size(); count > kMostRemoteAddresses) {
    FarSideFolder far = unresolved(QStringLiteral("it names %1 addresses, more than the %2 a notes folder's remote "
                                                  "has; Tavlin looks at each before a sync")
                                       .arg(count)
                                       .arg(kMostRemoteAddresses));
    far.address = QStringLiteral("%1 and %2 more").arg(remote.urls.value(0, remote.pushurls.value(0))).arg(count - 1);
    far.fetched = far.pushed = true;
    return {far};
  }
  return keptLookOf(vault, remote, [&] { return lookedAtFarSidesOf(vault, remote); });
}

}  // namespace brevio
