#include "vault/FarSideFolder.h"

#include "vault/ConfinedLook.h"
#include "vault/GitAddressProbe.h"
#include "vault/SshAnswer.h"
#include "vault/SshJudgement.h"
#include "vault/SyncLooks.h"
#include "vault/VaultGitSettings.h"
#include "vault/WebProxy.h"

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

#include <algorithm>
#include <climits>

namespace brevio {

namespace {

FarSideFolder folder(const QString& path, FarSideFolder::Runner runner) {
  return {FarSideFolder::Reach::folder, runner, path, {}};
}

FarSideFolder folderUnknown(const QString& why, FarSideFolder::Runner runner) {
  return {FarSideFolder::Reach::folderUnknown, runner, {}, why};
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
  if (!home) return folderUnknown("it logs in as " + account + ", an account this computer does not have", FarSideFolder::Runner::ssh);
  if (path.startsWith(u'~')) {
    const qsizetype slash = path.indexOf(u'/');
    const QString name = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    const std::optional<QString> named = name.isEmpty() ? home : homeOf(QFile::encodeName(name));
    if (!named) return folderUnknown("it names the home folder of " + name + ", an account this computer does not have", FarSideFolder::Runner::ssh);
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

bool isOwnName(const QString& host) {
  if (host == u"localhost" || host.endsWith(u".localhost")) return true;
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0) return false;
  const QString own = QString::fromUtf8(name).toLower();
  return !own.isEmpty() && (host == own || host == own.section(u'.', 0, 0) || host.startsWith(own + QLatin1Char('.')));
}

}  // namespace

QList<QHostAddress> resolvedAddresses(const QString& written) {
  QString host = written;
  if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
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

bool isThisComputer(const QString& written, const QList<QHostAddress>& addresses) {
  QString host = written.toLower();
  if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
  while (host.endsWith(u'.')) host.chop(1);
  if (!host.isEmpty() && isOwnName(host)) return true;
  const QList<QHostAddress> own = interfaceAddresses();
  return std::any_of(addresses.begin(), addresses.end(),
                     [&](const QHostAddress& address) { return isOwnAddress(address, own); });
}

std::optional<QHostAddress> resolvedOnce(const QString& written, const QString& family) {
  QString host = written;
  if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
  if (const QHostAddress literal(host); !literal.isNull()) return literal;
  struct addrinfo hints {};
  hints.ai_family = family == u"inet" ? AF_INET : family == u"inet6" ? AF_INET6 : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  const QHostAddress address(found->ai_addr);
  ::freeaddrinfo(found);
  return address;
}


FarSideFolder folderOverSsh(const QString& account, const QString& path) { return sshFolder(account, path); }

namespace {

const QString kUnreadSettings =
    QStringLiteral("git could not read your own git settings, which may rewrite the address");

FarSideFolder computerUnknown(const QString& why) {
  FarSideFolder far;
  far.reach = FarSideFolder::Reach::computerUnknown;
  far.why = why;
  return far;
}

FarSideFolder notAnswered(const QString& why) {
  FarSideFolder far = computerUnknown(why);
  far.unanswered = true;
  return far;
}

FarSideFolder unreadSettings(bool unanswered) {
  return unanswered ? notAnswered(lookNotAnswered(QStringLiteral("git, asked for your own git settings, which may "
                                                                 "rewrite the address,")))
                    : computerUnknown(kUnreadSettings);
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
    return folderUnknown(QStringLiteral("it begins with ~, which git reads as a home folder"), FarSideFolder::Runner::git);
  }
  return folder(QDir::isRelativePath(path) ? QDir::cleanPath(vault) + QLatin1Char('/') + path : path,
                FarSideFolder::Runner::git);
}

// Where ssh goes for what git hands it, judged as the stand-in judges it
// when git starts ssh: to the host, or from here to the first of its jump
// hosts. A name without an address counts as another computer, which ssh
// cannot reach either.
FarSideFolder sshConnection(const GitConnection& connection, const UsersGitSettings& settings) {
  QString why;
  const std::optional<SshCommand> command = sshCommandOf(settings, &why);
  if (!command) return computerUnknown(why);
  const SshJudgement judgement = judgedSsh(*command, connection.sshArguments);
  switch (judgement.verdict) {
    case SshJudgement::Verdict::untold: return computerUnknown(judgement.why);
    case SshJudgement::Verdict::unanswered: return notAnswered(judgement.why);
    case SshJudgement::Verdict::noAddress:
      if (!judgement.thisComputer) return elsewhere({judgement.first.target.port}, true);
      break;
    case SshJudgement::Verdict::judged: break;
  }
  const QList<quint16> ports{judgement.first.target.port};
  if (!judgement.thisComputer) return elsewhere(ports, true);
  FarSideFolder far = folderOverSsh(judgement.target.user, connection.path);
  far.ports = ports;
  far.overSsh = true;
  return far;
}

// What git's web transport is handed for a name that had no address when
// it was judged: TCP connects to no broadcast address, so git fails at once
// (as for the name without an address) and never takes a later answer.
QList<QHostAddress> addressesOrNowhere(const QString& host) {
  QList<QHostAddress> addresses = resolvedAddresses(host);
  if (addresses.isEmpty()) addresses << QHostAddress(QHostAddress::Broadcast);
  return addresses;
}

// git's web transport resolves the host itself: the addresses judged here,
// asked once, are the ones it is handed, every one of them, as it would try
// each in turn.
std::optional<FarSideFolder> webConnectionPinned(const GitConnection& connection) {
  if (!QHostAddress(connection.host).isNull()) return std::nullopt;
  const QList<QHostAddress> addresses = addressesOrNowhere(connection.host);
  const bool here = isThisComputer(connection.host, addresses);
  FarSideFolder far = here ? folder(connection.path, FarSideFolder::Runner::server) : elsewhere({}, false);
  far.ports = {connection.port};
  far.webPins = {{connection.host, connection.port, addresses}};
  return far;
}

// A proxy git's web transport goes through is where it connects: its port
// is the one opened, and its name is resolved once and pinned as the
// host's. The remote is judged by its own address all the same.
void throughProxy(FarSideFolder& far, const QString& vault, const GitConnection& connection) {
  const std::optional<WebProxy> proxy = webProxyOf(vault, far.address, connection.host);
  far.web = FarSideFolder::WebTarget{connection.host, connection.port, proxy};
  if (!proxy) return;
  far.ports = {proxy->port};
  if (!QHostAddress(proxy->host).isNull()) return;
  far.webPins.append({proxy->host, proxy->port, addressesOrNowhere(proxy->host)});
}

FarSideFolder serverConnection(const GitConnection& connection) {
  if (connection.transport == GitConnection::Transport::web) {
    if (const std::optional<FarSideFolder> pinned = webConnectionPinned(connection)) return *pinned;
  }
  if (!isThisComputer(connection.host, resolvedAddresses(connection.host))) return elsewhere({connection.port}, false);
  FarSideFolder far =
      connection.transport == GitConnection::Transport::daemon && connection.path.startsWith(u'~')
          ? folderUnknown(QStringLiteral("it names a user's folder, which the git daemon maps as it was set up"),
                    FarSideFolder::Runner::server)
          : folder(connection.path, FarSideFolder::Runner::server);
  far.ports = {connection.port};
  return far;
}

FarSideFolder farSideOf(const QString& vault, const QString& address, const UsersGitSettings& settings) {
  QString why;
  bool unanswered = false;
  const std::optional<GitConnection> connection = connectionGitMakes(address, &why, &unanswered);
  FarSideFolder far;
  if (!connection) far = unanswered ? notAnswered(why) : computerUnknown(why);
  else if (connection->transport == GitConnection::Transport::folder) far = folderConnection(vault, connection->path);
  else if (connection->transport == GitConnection::Transport::ssh) far = sshConnection(*connection, settings);
  else far = serverConnection(*connection);
  far.address = address;
  if (connection && connection->transport == GitConnection::Transport::web &&
      far.reach != FarSideFolder::Reach::computerUnknown) {
    throughProxy(far, vault, *connection);
    far.address = address;
  }
  return far;
}

}  // namespace

FarSideFolder farSideFolderOf(const QString& vault, const QString& address) {
  bool unanswered = false;
  const std::optional<UsersGitSettings> settings = keptUsersGitSettings(vault, &unanswered);
  if (!settings) return unreadSettings(unanswered);
  FarSideFolder far = keptSideOf(vault, address, [&] { return farSideOf(vault, address, *settings); });
  far.address = address;
  return far;
}

namespace {

QList<FarSideFolder> lookedAtFarSidesOf(const QString& vault, const VaultRemote& remote) {
  QList<FarSideFolder> sides;
  bool unanswered = false;
  const std::optional<UsersGitSettings> settings = keptUsersGitSettings(vault, &unanswered);
  const RemoteAddresses addresses =
      settings ? addressesGitUses(remote, *settings) : RemoteAddresses{remote.urls, remote.pushAddresses()};
  const auto add = [&](const QString& address, bool pushed) {
    for (FarSideFolder& side : sides) {
      if (side.address != address) continue;
      (pushed ? side.pushed : side.fetched) = true;
      return;
    }
    FarSideFolder side = settings ? keptSideOf(vault, address, [&] { return farSideOf(vault, address, *settings); })
                                  : unreadSettings(unanswered);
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
    FarSideFolder far = computerUnknown(QStringLiteral("it names %1 addresses, more than the %2 a notes folder's remote "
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
