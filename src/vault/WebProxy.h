#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace brevio {

// The proxy git's web transport connects to in place of a remote's host.
struct WebProxy {
  // How it is spoken to, as git and curl tell it by the written scheme.
  enum class Kind { http, https, socks4, socks4a, socks5, socks5h };
  Kind kind = Kind::http;
  QString host;
  quint16 port = 1080;
  // As written in the proxy's address, for a proxy that asks for them.
  QString user;
  QString password;
};

QJsonObject toJson(const WebProxy& proxy);
WebProxy webProxyFromJson(const QJsonObject& object);

// A proxy as git and curl read one: "[scheme://][user[:password]@]host[:port]",
// the port 1080 where none is written (443 for an https:// proxy). nullopt for an empty setting, which
// names none.
std::optional<WebProxy> webProxyNamed(const QString& written);

// Whether a no_proxy list (names, domains, addresses and address ranges,
// separated by commas; "*" for every host) sends `host` past the proxy;
// names compared in their ACE form, as curl compares them.
bool passesProxy(const QString& noProxy, const QString& host);

// The proxy git uses for the web `address` (its host `host`) in the notes
// folder: the http.proxy that matches the address, asked of git there (a
// look, GitAddressProbe.h), else the proxy variables git reads for its
// scheme (https_proxy or http_proxy, then all_proxy, each in either case),
// unless no_proxy names the host. nullopt where git goes straight to the
// host.
std::optional<WebProxy> webProxyOf(const QString& vault, const QString& address, const QString& host);

}  // namespace brevio
