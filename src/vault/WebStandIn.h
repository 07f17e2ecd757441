#pragma once

#include "vault/JudgedConnections.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <optional>

namespace brevio {

// The stand-in for git's web transport in a sync (StandInProgram.h): the
// SOCKS5 proxy git is handed (socks5h, so that curl hands it the host name,
// in its ACE form, and the port, and TLS stays between git and the far
// side). Started beside git, in git's confinement, with its listening
// socket on loopback as descriptor 3; each connection is served by a
// process of its own, which resolves the host once, judges the connection
// against the judged ones (this computer or not, the user's Allow, the
// host and port), narrows itself to the one port it connects to, and
// connects to the address it judged: directly, or through the user's own
// proxy, handed that address, never a name to resolve anew. Runs until git
// ends.
int runWebStandIn();

// A SOCKS5 request (RFC 1928) as a client writes it after the greeting.
struct SocksRequest {
  QString host;  // a name as written, or an address
  quint16 port = 0;
};
// The request in `bytes` (the whole of it); nullopt where it asks for
// anything but a TCP connection, or is cut short.
std::optional<SocksRequest> socksRequestIn(const QByteArray& bytes);

// What the stand-in writes to the user's proxy to be connected to
// `address` and `port`: an HTTP CONNECT (with Basic credentials where the
// proxy's address holds some), or a SOCKS request by the address. nullopt
// for a proxy it cannot speak to by an address (https://, or SOCKS4 to an
// IPv6 address).
std::optional<QByteArray> proxyRequestFor(const WebProxy& proxy, const QHostAddress& address, quint16 port);

}  // namespace brevio
