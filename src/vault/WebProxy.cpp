#include "vault/WebProxy.h"

#include "vault/GitAddressProbe.h"
#include "vault/HostAndPort.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QUrl>
#include <QStringList>

#include <algorithm>

namespace brevio {

namespace {

// A name as curl reads it: its ACE form, lower case; anything else (an
// address, a leading dot, "*") as written, lower case.
QString aceOf(const QString& name) {
  const QByteArray ace = QUrl::toAce(name);
  return (ace.isEmpty() ? name : QString::fromLatin1(ace)).toLower();
}

// The first of the variables that is set, as git reads them.
QString firstSet(const QStringList& names) {
  for (const QString& name : names) {
    if (const QString value = qEnvironmentVariable(name.toLatin1().constData()); !value.isEmpty()) return value;
  }
  return {};
}

bool entryPasses(QString entry, const QString& host) {
  entry = entry.trimmed().toLower();
  if (entry.isEmpty()) return false;
  if (entry == u"*") return true;
  const QHostAddress literal(host);
  if (entry.contains(u'/') && !literal.isNull()) {
    const std::pair<QHostAddress, int> subnet = QHostAddress::parseSubnet(entry);
    return subnet.second >= 0 && literal.isInSubnet(subnet);
  }
  if (entry.startsWith(u'[') && entry.endsWith(u']')) entry = entry.mid(1, entry.size() - 2);
  while (entry.startsWith(u'.')) entry.remove(0, 1);
  if (entry.isEmpty()) return false;
  entry = aceOf(entry);
  return host == entry || host.endsWith(u'.' + entry);
}

}  // namespace

namespace {

QString kindName(WebProxy::Kind kind) {
  switch (kind) {
    case WebProxy::Kind::http: return QStringLiteral("http");
    case WebProxy::Kind::https: return QStringLiteral("https");
    case WebProxy::Kind::socks4: return QStringLiteral("socks4");
    case WebProxy::Kind::socks4a: return QStringLiteral("socks4a");
    case WebProxy::Kind::socks5: return QStringLiteral("socks5");
    case WebProxy::Kind::socks5h: return QStringLiteral("socks5h");
  }
  return {};
}

// git tells the kind by how the setting begins, whatever follows.
WebProxy::Kind kindWritten(const QString& written) {
  const QString lower = written.toLower();
  if (lower.startsWith(u"socks5h")) return WebProxy::Kind::socks5h;
  if (lower.startsWith(u"socks5")) return WebProxy::Kind::socks5;
  if (lower.startsWith(u"socks4a")) return WebProxy::Kind::socks4a;
  if (lower.startsWith(u"socks")) return WebProxy::Kind::socks4;
  if (lower.startsWith(u"https://")) return WebProxy::Kind::https;
  return WebProxy::Kind::http;
}

}  // namespace

QJsonObject toJson(const WebProxy& proxy) {
  return {{QStringLiteral("kind"), kindName(proxy.kind)},
          {QStringLiteral("host"), proxy.host},
          {QStringLiteral("port"), proxy.port},
          {QStringLiteral("user"), proxy.user},
          {QStringLiteral("password"), proxy.password}};
}

WebProxy webProxyFromJson(const QJsonObject& object) {
  WebProxy proxy;
  const QString kind = object.value(QStringLiteral("kind")).toString();
  for (const auto each : {WebProxy::Kind::http, WebProxy::Kind::https, WebProxy::Kind::socks4, WebProxy::Kind::socks4a,
                          WebProxy::Kind::socks5, WebProxy::Kind::socks5h}) {
    if (kindName(each) == kind) proxy.kind = each;
  }
  proxy.host = object.value(QStringLiteral("host")).toString();
  proxy.port = static_cast<quint16>(object.value(QStringLiteral("port")).toInt());
  proxy.user = object.value(QStringLiteral("user")).toString();
  proxy.password = object.value(QStringLiteral("password")).toString();
  return proxy;
}

std::optional<WebProxy> webProxyNamed(const QString& written) {
  QString rest = written.trimmed();
  if (rest.isEmpty()) return std::nullopt;
  WebProxy proxy;
  proxy.kind = kindWritten(rest);
  if (const qsizetype scheme = rest.indexOf(QStringLiteral("://")); scheme >= 0) {
    if (proxy.kind == WebProxy::Kind::https) proxy.port = 443;
    rest = rest.mid(scheme + 3);
  }
  rest = rest.section(u'/', 0, 0);
  if (const qsizetype at = rest.lastIndexOf(u'@'); at >= 0) {
    const QString credentials = rest.first(at);
    const qsizetype colon = credentials.indexOf(u':');
    proxy.user = QUrl::fromPercentEncoding(credentials.first(colon < 0 ? credentials.size() : colon).toUtf8());
    if (colon >= 0) proxy.password = QUrl::fromPercentEncoding(credentials.mid(colon + 1).toUtf8());
  }
  rest = rest.mid(rest.lastIndexOf(u'@') + 1);
  const HostAndPort split = hostAndPortOf(rest);
  if (split.host.isEmpty()) return std::nullopt;
  proxy.host = aceOf(split.host);
  proxy.port = split.port.value_or(proxy.port);
  return proxy;
}

bool passesProxy(const QString& noProxy, const QString& written) {
  QString host = aceOf(written);
  if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
  const QStringList entries = noProxy.split(u',', Qt::SkipEmptyParts);
  return std::any_of(entries.begin(), entries.end(), [&](const QString& entry) { return entryPasses(entry, host); });
}

std::optional<WebProxy> webProxyOf(const QString& vault, const QString& address, const QString& host) {
  // git hands curl its no_proxy with a proxy of its settings as with one of
  // the variables.
  if (passesProxy(firstSet({QStringLiteral("no_proxy"), QStringLiteral("NO_PROXY")}), host)) return std::nullopt;
  if (const std::optional<QString> setting = httpProxySettingOf(vault, address)) return webProxyNamed(*setting);
  // The lower-case name first, as git lets it override the upper-case one;
  // HTTP_PROXY in upper case neither git nor curl reads.
  const bool https = address.startsWith(QStringLiteral("https://"));
  const QStringList schemes = https ? QStringList{QStringLiteral("https_proxy"), QStringLiteral("HTTPS_PROXY")}
                                    : QStringList{QStringLiteral("http_proxy")};
  QString written = firstSet(schemes);
  if (written.isEmpty()) written = firstSet({QStringLiteral("all_proxy"), QStringLiteral("ALL_PROXY")});
  return webProxyNamed(written);
}

}  // namespace brevio
