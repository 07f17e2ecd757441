#include "vault/GitProxyStandIn.h"

#include "vault/FarSideFolder.h"
#include "vault/GitAddressProbe.h"
#include "vault/JudgedConnections.h"
#include "vault/SshStandIn.h"
#include "vault/StandInProgram.h"
#include "vault/StandInRefusal.h"
#include "vault/StandInSockets.h"

#include "platform/core/LandlockRuleset.h"


#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace brevio {

namespace {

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
  seen.thisComputer = isThisComputer(host, {*address});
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
  const int ended = relay(socket, STDIN_FILENO, STDOUT_FILENO);
  ::close(socket);
  return ended;
}

}  // namespace brevio
