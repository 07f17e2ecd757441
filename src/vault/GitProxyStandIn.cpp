#include "vault/GitProxyStandIn.h"

#include "vault/FarSideFolder.h"
#include "vault/GitAddressProbe.h"
#include "vault/JudgedConnections.h"
#include "vault/SshStandIn.h"
#include "vault/StandInProgram.h"
#include "vault/StandInRefusal.h"

#include "platform/core/LandlockRuleset.h"


#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace brevio {

namespace {

bool writeAll(int descriptor, const char* bytes, qsizetype size) {
  while (size > 0) {
    const ssize_t written = ::write(descriptor, bytes, static_cast<size_t>(size));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

bool readExactly(int descriptor, char* bytes, qsizetype size) {
  while (size > 0) {
    const ssize_t got = ::read(descriptor, bytes, static_cast<size_t>(size));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= got;
  }
  return true;
}

// git's first packet: four hex digits of length, then
// "git-upload-pack <path>\0host=<host>\0...".
std::optional<QByteArray> requestPacket() {
  char length[4];
  if (!readExactly(STDIN_FILENO, length, 4)) return std::nullopt;
  bool read = false;
  const int size = QByteArray(length, 4).toInt(&read, 16);
  if (!read || size < 4 || size > 65520) return std::nullopt;
  QByteArray packet(size, '\0');
  std::copy(length, length + 4, packet.data());
  if (!readExactly(STDIN_FILENO, packet.data() + 4, size - 4)) return std::nullopt;
  return packet;
}

int connectedTo(const QHostAddress& address, quint16 port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.protocol() == QAbstractSocket::IPv4Protocol) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    v4->sin_addr.s_addr = htonl(address.toIPv4Address());
    length = sizeof(sockaddr_in);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::copy(bytes.c, bytes.c + 16, v6->sin6_addr.s6_addr);
    length = sizeof(sockaddr_in6);
  }
  const int socket = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  if (::connect(socket, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

// Carries bytes both ways until the far side closes; git's closing of its
// side ends the writing half.
int relay(int socket) {
  char buffer[65536];
  bool gitOpen = true;
  for (;;) {
    pollfd watched[2] = {{socket, POLLIN, 0}, {gitOpen ? STDIN_FILENO : -1, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (watched[0].revents != 0) {
      const ssize_t got = ::read(socket, buffer, sizeof(buffer));
      if (got <= 0) return 0;
      if (!writeAll(STDOUT_FILENO, buffer, got)) return 1;
    }
    if (gitOpen && watched[1].revents != 0) {
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof(buffer));
      if (got <= 0) {
        gitOpen = false;
        ::shutdown(socket, SHUT_WR);
      } else if (!writeAll(socket, buffer, got)) {
        return 1;
      }
    }
  }
}

}  // namespace

int runGitProxyStandIn(const QList<QByteArray>& hostAndPort) {
  if (hostAndPort.size() != 2) return refuseUntoldConnection(QStringLiteral("git handed its proxy no host and port"));
  const QString host = QString::fromUtf8(hostAndPort[0]);
  bool read = false;
  const quint16 port = hostAndPort[1].toUShort(&read);
  if (!read) return refuseUntoldConnection(QStringLiteral("git handed its proxy no port it can read"));
  const std::optional<QByteArray> packet = requestPacket();
  const std::optional<QString> path = packet ? pathOfGitRequest(packet->mid(4)) : std::nullopt;
  if (!path) return refuseUntoldConnection(QStringLiteral("git's request names no path"));
  const std::optional<QHostAddress> address = resolvedOnce(host);
  if (!address) return reachNoAddressOf(host);
  SeenConnection seen;
  seen.kind = JudgedConnection::Kind::server;
  seen.port = port;
  seen.host = host;
  seen.address = address->toString();
  seen.thisComputer = isThisComputersName(host) || isThisComputersAddress(*address);
  if (seen.thisComputer) seen.folder = *path;
  if (const auto refused = refusalOfConnection(seen, decodedJudgedConnections(qgetenv(kJudgedConnectionsVariable))))
    return refuseAsStandIn(*refused);
  if (const auto narrowed = LandlockRuleset::narrowThisProcessToTcpPort(port)) {
    return refuseAsStandIn(QStringLiteral("Tavlin's stand-in for git's proxy could not narrow its confinement to port "
                                          "%1 (%2); nothing was fetched or pushed")
                               .arg(port)
                               .arg(*narrowed));
  }
  const int socket = connectedTo(*address, port);
  if (socket < 0) {
    const QByteArray said = "fatal: unable to connect to " + hostAndPort[0] + " (" + address->toString().toUtf8() +
                            "), port " + hostAndPort[1] + "\n";
    writeAll(STDERR_FILENO, said.constData(), said.size());
    return 1;
  }
  if (!writeAll(socket, packet->constData(), packet->size())) return 1;
  const int ended = relay(socket);
  ::close(socket);
  return ended;
}

}  // namespace brevio
