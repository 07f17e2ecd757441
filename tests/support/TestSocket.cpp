#include "support/TestSocket.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

namespace brevio::test {

TestSocket TestSocket::loopback(int type) {
  TestSocket socket(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(socket.m_descriptor, reinterpret_cast<sockaddr*>(&address), length);
  if (type == SOCK_STREAM) ::listen(socket.m_descriptor, 16);
  ::getsockname(socket.m_descriptor, reinterpret_cast<sockaddr*>(&address), &length);
  socket.m_port = ntohs(address.sin_port);
  return socket;
}

sockaddr_un TestSocket::unixAddress(const QByteArray& name, bool abstract, socklen_t* length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  std::memcpy(address.sun_path + offset, name.constData(), static_cast<std::size_t>(name.size()));
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + static_cast<std::size_t>(name.size()));
  return address;
}

TestSocket TestSocket::unix(const QByteArray& name, bool abstract) {
  TestSocket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  socklen_t length = 0;
  const sockaddr_un address = unixAddress(name, abstract, &length);
  ::bind(socket.m_descriptor, reinterpret_cast<const sockaddr*>(&address), length);
  ::listen(socket.m_descriptor, 16);
  return socket;
}

TestSocket::TestSocket(TestSocket&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_port(other.m_port) {}

TestSocket::~TestSocket() {
  if (m_descriptor >= 0) ::close(m_descriptor);
}

}  // namespace brevio::test
