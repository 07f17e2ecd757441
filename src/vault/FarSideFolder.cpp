#include "vault/FarSideFolder.h"

#include "vault/VaultGitSettings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QList>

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

// A path or file:// address: git's local transport hands the path to its far
// side as written, from the vault.
FarSideFolder folderAddress(const QString& vault, const QString& address) {
  QString path = address;
  if (address.startsWith(u"file://")) {
    // Git decodes escapes and drops whatever host the address names.
    if (address.contains(u'%')) return unknown(QStringLiteral("it holds %-escapes, which git decodes"), FarSideFolder::Runner::git);
    path = address.mid(7);
    if (!path.startsWith(u'/')) return unknown(QStringLiteral("it names a host, which git ignores"), FarSideFolder::Runner::git);
  } else if (address.startsWith(u'~')) {
    return unknown(QStringLiteral("it begins with ~, which git reads as a home folder"), FarSideFolder::Runner::git);
  }
  if (QDir::isRelativePath(path)) path = QDir::cleanPath(vault) + QLatin1Char('/') + path;
  return folder(path, FarSideFolder::Runner::git);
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

// "[user@]host[:port]" as an address's authority writes it.
struct Authority {
  QString user;
  QString host;
};

Authority authorityOf(const QString& written) {
  Authority authority;
  QString rest = written;
  const qsizetype at = rest.lastIndexOf(u'@');
  if (at >= 0) {
    authority.user = rest.first(at).section(u':', 0, 0);
    rest = rest.mid(at + 1);
  }
  if (rest.startsWith(u'[')) {
    const qsizetype close = rest.indexOf(u']');
    authority.host = close < 0 ? rest.mid(1) : rest.mid(1, close - 1);
  } else {
    authority.host = rest.section(u':', 0, 0);
  }
  return authority;
}

QString decoded(const QString& text) { return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8())); }

FarSideFolder urlAddress(QStringView scheme, const QString& afterScheme) {
  const qsizetype slash = afterScheme.indexOf(u'/');
  const Authority authority = authorityOf(slash < 0 ? afterScheme : afterScheme.first(slash));
  if (!isThisComputer(authority.host)) return {};
  QString path = slash < 0 ? QStringLiteral("/") : afterScheme.mid(slash);
  if (scheme == u"http" || scheme == u"https") {
    path = decoded(path.section(u'?', 0, 0).section(u'#', 0, 0));
    return folder(path, FarSideFolder::Runner::server);
  }
  // Git decodes escapes in the whole address, and hands "/~..." on as "~...".
  path = decoded(path);
  if (path.startsWith(u"/~")) path = path.mid(1);
  if (scheme == u"git") {
    if (path.startsWith(u'~')) {
      return unknown(QStringLiteral("it names a user's folder, which the git daemon maps as it was set up"),
                     FarSideFolder::Runner::server);
    }
    return folder(path, FarSideFolder::Runner::server);
  }
  return sshFolder(authority.user, path);
}

// "[user@]host:path", the host in brackets where it holds colons (and then
// the user too, at times: "[user@host]:path").
FarSideFolder scpLikeAddress(const QString& address) {
  const qsizetype close = address.indexOf(u']');
  const qsizetype colon = address.indexOf(u':', address.contains(u'[') && close >= 0 ? close : 0);
  if (colon < 0) return {};
  QString host = address.first(colon);
  QString user;
  if (const qsizetype at = host.lastIndexOf(u'@'); at >= 0) {
    user = host.first(at).remove(u'[');
    host = host.mid(at + 1);
  }
  host.remove(u'[').remove(u']');
  if (!isThisComputer(host)) return {};
  return sshFolder(user, address.mid(colon + 1));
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

FarSideFolder farSideFolderOf(const QString& vault, const QString& address) {
  if (isFolderAddress(address)) return folderAddress(vault, address);
  const qsizetype schemeEnd = address.indexOf(QStringLiteral("://"));
  if (schemeEnd < 0) return scpLikeAddress(address);
  const QString scheme = address.first(schemeEnd);
  if (scheme != u"ssh" && scheme != u"git+ssh" && scheme != u"ssh+git" && scheme != u"git" && scheme != u"http" &&
      scheme != u"https") {
    return {};
  }
  return urlAddress(scheme, address.mid(schemeEnd + 3));
}

}  // namespace brevio
