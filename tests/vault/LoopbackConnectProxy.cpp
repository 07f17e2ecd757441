#include "LoopbackConnectProxy.h"

#include <QMutexLocker>

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brevio::test {
namespace {

constexpr int kPollMs = 50;

// Connects to "host:port" ("[v6]:port" too), resolving a name itself.
int connectTo(const QByteArray& authority) {
  const qsizetype colon = authority.lastIndexOf(':');
  if (colon < 0) return -1;
  QByteArray host = authority.first(colon);
  if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
  const QByteArray port = authority.mid(colon + 1);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0) return -1;
  int socket = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket >= 0 && ::connect(socket, found->ai_addr, found->ai_addrlen) != 0) {
    ::close(socket);
    socket = -1;
  }
  ::freeaddrinfo(found);
  return socket;
}

bool sendAll(int socket, const char* bytes, ssize_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(socket, bytes, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes += sent;
    size -= sent;
  }
  return true;
}

}  // namespace

LoopbackConnectProxy::LoopbackConnectProxy() {
  m_listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (m_listening < 0 || ::bind(m_listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listening, 16) != 0 ||
      ::getsockname(m_listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  m_port = ntohs(address.sin_port);
  m_acceptor = std::thread([this] {
    while (!m_stop) {
      pollfd watched{m_listening, POLLIN, 0};
      if (::poll(&watched, 1, kPollMs) <= 0) continue;
      const int client = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) m_connections.emplace_back([this, client] { serve(client); });
    }
  });
}

LoopbackConnectProxy::~LoopbackConnectProxy() {
  m_stop = true;
  if (m_acceptor.joinable()) m_acceptor.join();
  for (std::thread& connection : m_connections) connection.join();
  if (m_listening >= 0) ::close(m_listening);
}

QList<QByteArray> LoopbackConnectProxy::asked() const {
  QMutexLocker lock(&m_mutex);
  return m_asked;
}

void LoopbackConnectProxy::serve(int client) {
  QByteArray head;
  char byte = 0;
  while (!head.endsWith("\r\n\r\n") && head.size() < 16384) {
    pollfd watched{client, POLLIN, 0};
    if (m_stop || ::poll(&watched, 1, kPollMs) < 0) break;
    if (watched.revents == 0) continue;
    if (::recv(client, &byte, 1, 0) != 1) break;
    head.append(byte);
  }
  const QList<QByteArray> request = head.first(std::max<qsizetype>(head.indexOf("\r\n"), 0)).split(' ');
  int far = -1;
  if (request.size() >= 2 && request[0] == "CONNECT") {
    {
      QMutexLocker lock(&m_mutex);
      m_asked << request[1];
    }
    far = connectTo(request[1]);
  }
  const QByteArray answer = far >= 0 ? "HTTP/1.1 200 Connection established\r\n\r\n" : "HTTP/1.1 502 Bad Gateway\r\n\r\n";
  if (!sendAll(client, answer.constData(), answer.size()) || far < 0) {
    if (far >= 0) ::close(far);
    ::close(client);
    return;
  }
  char buffer[65536];
  for (bool open = true; open && !m_stop;) {
    pollfd watched[2] = {{client, POLLIN, 0}, {far, POLLIN, 0}};
    if (::poll(watched, 2, kPollMs) < 0) break;
    for (int i = 0; i < 2 && open; ++i) {
      if (watched[i].revents == 0) continue;
      const ssize_t got = ::recv(watched[i].fd, buffer, sizeof buffer, 0);
      open = got > 0 && sendAll(watched[1 - i].fd, buffer, got);
    }
  }
  ::close(far);
  ::close(client);
}

}  // namespace brevio::test
