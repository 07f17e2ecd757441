#include "vault/WebProxy.h"

#include "vault/GitAddressProbe.h"
#include "vault/HostAndPort.h"

#include <QHostAddress>
#include <QStringList>

#include <algorithm>

namespace brevio {

namespace {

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
  return host == entry || host.endsWith(u'.' + entry);
}

}  // namespace

std::optional<WebProxy> webProxyNamed(const QString& written) {
  QString rest = written.trimmed();
  if (rest.isEmpty()) return std::nullopt;
  WebProxy proxy;
  if (const qsizetype scheme = rest.indexOf(QStringLiteral("://")); scheme >= 0) {
    if (rest.first(scheme).compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0) proxy.port = 443;
    rest = rest.mid(scheme + 3);
  }
  rest = rest.section(u'/', 0, 0);
  rest = rest.mid(rest.lastIndexOf(u'@') + 1);
  const HostAndPort split = hostAndPortOf(rest);
  if (split.host.isEmpty()) return std::nullopt;
  proxy.host = split.host.toLower();
  proxy.port = split.port.value_or(proxy.port);
  return proxy;
}

bool passesProxy(const QString& noProxy, const QString& written) {
  QString host = written.toLower();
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
