#include "vault/StandInSockets.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace brevio {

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

int relay(int socket, int input, int output) {
  char buffer[65536];
  bool gitOpen = true;
  for (;;) {
    pollfd watched[2] = {{socket, POLLIN, 0}, {gitOpen ? input : -1, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (watched[0].revents != 0) {
      const ssize_t got = ::read(socket, buffer, sizeof(buffer));
      if (got <= 0) return 0;
      if (!writeAll(output, buffer, got)) return 1;
    }
    if (gitOpen && watched[1].revents != 0) {
      const ssize_t got = ::read(input, buffer, sizeof(buffer));
      if (got <= 0) {
        gitOpen = false;
        ::shutdown(socket, SHUT_WR);
      } else if (!writeAll(socket, buffer, got)) {
        return 1;
      }
    }
  }
}

}  // namespace brevio
