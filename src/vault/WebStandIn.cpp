#include "vault/WebStandIn.h"

#include "vault/FarSideFolder.h"
#include "vault/StandInProgram.h"
#include "vault/StandInRefusal.h"
#include "vault/StandInSockets.h"

#include "platform/core/LandlockRuleset.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace brevio {

namespace {

constexpr int kListening = 3;

// SOCKS5's replies (RFC 1928).
constexpr char kSucceeded = 0x00;
constexpr char kNotAllowed = 0x02;
constexpr char kHostUnreachable = 0x04;
constexpr char kConnectionRefused = 0x05;
constexpr char kCommandNotSupported = 0x07;

void reply(int client, char code) {
  const char answer[10] = {5, code, 0, 1, 0, 0, 0, 0, 0, 0};
  writeAll(client, answer, sizeof answer);
}

QByteArray bytesOf(std::initializer_list<int> values) {
  QByteArray bytes;
  for (const int value : values) bytes.append(static_cast<char>(value));
  return bytes;
}

QByteArray portBytes(quint16 port) { return bytesOf({port >> 8, port & 0xff}); }

QByteArray addressBytes(const QHostAddress& address, bool* isV4) {
  const quint32 v4 = address.toIPv4Address(isV4);
  if (*isV4) {
    return bytesOf({static_cast<int>(v4 >> 24), static_cast<int>((v4 >> 16) & 0xff), static_cast<int>((v4 >> 8) & 0xff),
                    static_cast<int>(v4 & 0xff)});
  }
  const Q_IPV6ADDR v6 = address.toIPv6Address();
  return QByteArray(reinterpret_cast<const char*>(v6.c), 16);
}

QString addressWritten(const QHostAddress& address) {
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4).toString() : address.toString();
}

// The client's whole request, read as its length unfolds.
std::optional<QByteArray> requestRead(int client) {
  QByteArray request(5, '\0');
  if (!readExactly(client, request.data(), 5)) return std::nullopt;
  qsizetype rest = 0;
  switch (request[3]) {
    case 1: rest = 4 - 1 + 2; break;
    case 3: rest = static_cast<unsigned char>(request[4]) + 2; break;
    case 4: rest = 16 - 1 + 2; break;
    default: return std::nullopt;
  }
  request.resize(5 + rest);
  if (!readExactly(client, request.data() + 5, rest)) return std::nullopt;
  return request;
}

// The greeting: version 5 and the methods offered; only "no
// authentication" is taken, as git hands this proxy none.
bool greeted(int client) {
  char head[2];
  if (!readExactly(client, head, 2) || head[0] != 5) return false;
  QByteArray methods(static_cast<unsigned char>(head[1]), '\0');
  if (!readExactly(client, methods.data(), methods.size())) return false;
  const bool plain = methods.contains('\0');
  const char answer[2] = {5, plain ? '\0' : static_cast<char>(0xff)};
  return writeAll(client, answer, 2) && plain;
}

// Reads a reply of the user's proxy to what proxyRequestFor() wrote.
bool proxyAnswered(int socket, const WebProxy& proxy) {
  if (proxy.kind == WebProxy::Kind::http) {
    QByteArray head;
    char byte = 0;
    // Byte by byte: what follows the head is the far side's.
    while (!head.endsWith("\r\n\r\n")) {
      if (head.size() > 16384 || !readExactly(socket, &byte, 1)) return false;
      head.append(byte);
    }
    const QList<QByteArray> status = head.first(head.indexOf("\r\n")).split(' ');
    return status.size() >= 2 && status[0].startsWith("HTTP/1.") && status[1] == "200";
  }
  if (proxy.kind == WebProxy::Kind::socks4 || proxy.kind == WebProxy::Kind::socks4a) {
    char answer[8];
    return readExactly(socket, answer, 8) && answer[0] == 0 && answer[1] == 0x5a;
  }
  char method[2];
  if (!readExactly(socket, method, 2) || method[0] != 5) return false;
  if (method[1] == 2) {
    char accepted[2];
    if (!readExactly(socket, accepted, 2) || accepted[1] != 0) return false;
  } else if (method[1] != 0) {
    return false;
  }
  char head[4];
  if (!readExactly(socket, head, 4) || head[0] != 5 || head[1] != kSucceeded) return false;
  char bound[18];
  const qsizetype size = head[3] == 1 ? 6 : head[3] == 4 ? 18 : -1;
  return size > 0 && readExactly(socket, bound, size);
}

int refused(int client, const QString& sentence) {
  reply(client, kNotAllowed);
  return refuseAsStandIn(sentence);
}

// One connection of git's, from its request to its end.
int serve(int client) {
  if (!greeted(client)) return 1;
  const std::optional<QByteArray> bytes = requestRead(client);
  const std::optional<SocksRequest> request = bytes ? socksRequestIn(*bytes) : std::nullopt;
  if (!request) {
    reply(client, kCommandNotSupported);
    return 1;
  }
  const QList<JudgedConnection> judged = decodedJudgedConnections(qgetenv(kJudgedConnectionsVariable));
  const std::optional<QHostAddress> address = resolvedOnce(request->host);
  if (!address) {
    reply(client, kHostUnreachable);
    return reachNoAddressOf(request->host);
  }
  SeenConnection seen;
  seen.kind = JudgedConnection::Kind::web;
  seen.port = request->port;
  seen.host = request->host;
  seen.address = addressWritten(*address);
  seen.thisComputer = isThisComputer(request->host, {*address});
  const JudgedConnection* match = judgedConnectionFor(seen, judged);
  if (!match) return refused(client, *refusalOfConnection(seen, judged));
  const std::optional<WebProxy> proxy = match->proxy;
  QHostAddress connectTo = *address;
  quint16 port = request->port;
  std::optional<QByteArray> proxyRequest;
  if (proxy) {
    proxyRequest = proxyRequestFor(*proxy, *address, request->port);
    if (!proxyRequest) {
      return refused(client, QStringLiteral("git's web transport goes through your proxy %1, to which Tavlin's stand-in "
                                            "cannot hand the address it judged (an https:// proxy, or a SOCKS4 proxy "
                                            "for an IPv6 address); nothing was fetched or pushed; name an http:// or "
                                            "socks5:// proxy in http.proxy")
                                 .arg(proxy->host));
    }
    const std::optional<QHostAddress> proxyAddress = resolvedOnce(proxy->host);
    if (!proxyAddress) {
      reply(client, kHostUnreachable);
      return reachNoAddressOf(proxy->host);
    }
    connectTo = *proxyAddress;
    port = proxy->port;
  }
  if (const auto narrowed = LandlockRuleset::narrowThisProcessToTcpPort(port)) {
    return refused(client, QStringLiteral("Tavlin's stand-in for git's web transport could not narrow its confinement "
                                          "to port %1 (%2); nothing was fetched or pushed")
                               .arg(port)
                               .arg(*narrowed));
  }
  const int socket = connectedTo(connectTo, port);
  if (socket < 0) {
    reply(client, kConnectionRefused);
    return 1;
  }
  if (proxyRequest && (!writeAll(socket, proxyRequest->constData(), proxyRequest->size()) ||
                       !proxyAnswered(socket, *proxy))) {
    reply(client, kConnectionRefused);
    const QByteArray said = "Tavlin's stand-in: your proxy " + proxy->host.toUtf8() + " did not connect to " +
                            seen.address.toUtf8() + ", port " + QByteArray::number(request->port) + "\n";
    writeAll(STDERR_FILENO, said.constData(), said.size());
    ::close(socket);
    return 1;
  }
  reply(client, kSucceeded);
  const int ended = relay(socket, client, client);
  ::close(socket);
  return ended;
}

}  // namespace

std::optional<SocksRequest> socksRequestIn(const QByteArray& bytes) {
  if (bytes.size() < 5 || bytes[0] != 5 || bytes[1] != 1) return std::nullopt;
  const auto byteAt = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
  SocksRequest request;
  qsizetype end = 0;
  if (bytes[3] == 1 && bytes.size() == 10) {
    request.host = QHostAddress((quint32(byteAt(4)) << 24) | (quint32(byteAt(5)) << 16) | (quint32(byteAt(6)) << 8) |
                               byteAt(7))
                       .toString();
    end = 8;
  } else if (bytes[3] == 3 && bytes.size() == 5 + byteAt(4) + 2 && byteAt(4) > 0) {
    request.host = QString::fromLatin1(bytes.mid(5, byteAt(4))).toLower();
    end = 5 + byteAt(4);
  } else if (bytes[3] == 4 && bytes.size() == 22) {
    Q_IPV6ADDR v6;
    std::copy(bytes.constData() + 4, bytes.constData() + 20, v6.c);
    request.host = QHostAddress(v6).toString();
    end = 20;
  } else {
    return std::nullopt;
  }
  request.port = static_cast<quint16>((byteAt(end) << 8) | byteAt(end + 1));
  return request;
}

std::optional<QByteArray> proxyRequestFor(const WebProxy& proxy, const QHostAddress& address, quint16 port) {
  bool isV4 = false;
  const QByteArray addressed = addressBytes(address, &isV4);
  switch (proxy.kind) {
    case WebProxy::Kind::https: return std::nullopt;
    case WebProxy::Kind::http: {
      const QString written = isV4 ? addressWritten(address) : u'[' + address.toString() + u']';
      const QByteArray authority = written.toLatin1() + ':' + QByteArray::number(port);
      QByteArray request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
      if (!proxy.user.isEmpty())
        request += "Proxy-Authorization: Basic " + (proxy.user + u':' + proxy.password).toUtf8().toBase64() + "\r\n";
      return request + "\r\n";
    }
    case WebProxy::Kind::socks4:
    case WebProxy::Kind::socks4a: {
      if (!isV4) return std::nullopt;
      return bytesOf({4, 1}) + portBytes(port) + addressed + proxy.user.toUtf8() + QByteArray(1, '\0');
    }
    case WebProxy::Kind::socks5:
    case WebProxy::Kind::socks5h: {
      QByteArray request;
      if (proxy.user.isEmpty()) {
        request = bytesOf({5, 1, 0});
      } else {
        const QByteArray user = proxy.user.toUtf8().left(255);
        const QByteArray password = proxy.password.toUtf8().left(255);
        request = bytesOf({5, 1, 2, 1, static_cast<int>(user.size())}) + user +
                  bytesOf({static_cast<int>(password.size())}) + password;
      }
      return request + bytesOf({5, 1, 0, isV4 ? 1 : 4}) + addressed + portBytes(port);
    }
  }
  return std::nullopt;
}

int runWebStandIn() {
  // Only the listening socket and git's error output, where refusals go.
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing >= 0) {
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(nothing, STDOUT_FILENO);
    ::close(nothing);
  }
  ::fcntl(kListening, F_SETFD, FD_CLOEXEC);
  ::signal(SIGPIPE, SIG_IGN);
  // Each connection's process is reaped by the kernel.
  ::signal(SIGCHLD, SIG_IGN);
  for (;;) {
    const int client = ::accept4(kListening, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return 1;
    }
    const pid_t served = ::fork();
    if (served == 0) {
      ::close(kListening);
      ::_exit(serve(client));
    }
    ::close(client);
  }
}

}  // namespace brevio
