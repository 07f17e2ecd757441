#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <sys/socket.h>
#include <sys/un.h>

namespace brevio::test {

// A socket the test holds open while it lives: bound on loopback to a port
// the kernel picks, or at a path or in the abstract namespace; listening
// where it is a stream.
class TestSocket {
 public:
  // SOCK_STREAM or SOCK_DGRAM.
  static TestSocket loopback(int type);
  static TestSocket unix(const QByteArray& name, bool abstract);

  // The address of `name` as a path, or in the abstract namespace, with its
  // length.
  static sockaddr_un unixAddress(const QByteArray& name, bool abstract, socklen_t* length);

  TestSocket(TestSocket&& other) noexcept;
  ~TestSocket();
  TestSocket(const TestSocket&) = delete;
  TestSocket& operator=(const TestSocket&) = delete;
  TestSocket& operator=(TestSocket&&) = delete;

  quint16 port() const { return m_port; }

 private:
  explicit TestSocket(int descriptor) : m_descriptor(descriptor) {}
  int m_descriptor = -1;
  quint16 m_port = 0;
};

}  // namespace brevio::test
