#include "LoopbackNameServer.h"

#include <QMutexLocker>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brevio::test {
namespace {

constexpr int kPollMs = 50;
constexpr quint16 kTypeA = 1;
constexpr quint16 kTypeAaaa = 28;

quint16 at16(const QByteArray& bytes, qsizetype i) {
  return static_cast<quint16>((static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]));
}

void append16(QByteArray& bytes, int value) {
  bytes.append(static_cast<char>((value >> 8) & 0xff));
  bytes.append(static_cast<char>(value & 0xff));
}

}  // namespace

LoopbackNameServer::LoopbackNameServer(QHash<QString, Answer> names) : m_names(std::move(names)) {
  const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (socket >= 0) ::close(socket);
    return;
  }
  m_socket = socket;
  m_thread = std::thread([this] {
    char buffer[1500];
    while (!m_stop) {
      pollfd watched{m_socket, POLLIN, 0};
      if (::poll(&watched, 1, kPollMs) <= 0) continue;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t got = ::recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got <= 12) continue;
      const QByteArray reply = answerTo(QByteArray(buffer, got));
      if (!reply.isEmpty())
        ::sendto(m_socket, reply.constData(), static_cast<size_t>(reply.size()), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  });
}

LoopbackNameServer::~LoopbackNameServer() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_socket >= 0) ::close(m_socket);
}

int LoopbackNameServer::asked(const QString& name) const {
  QMutexLocker lock(&m_mutex);
  return m_asked.value(name);
}

QByteArray LoopbackNameServer::answerTo(const QByteArray& query) {
  // One question: its name as labels, then its type and class.
  QStringList labels;
  qsizetype at = 12;
  while (at < query.size() && query[at] != 0) {
    const int size = static_cast<unsigned char>(query[at]);
    if (size > 63 || at + 1 + size > query.size()) return {};
    labels << QString::fromLatin1(query.mid(at + 1, size)).toLower();
    at += 1 + size;
  }
  if (at + 5 > query.size()) return {};
  const quint16 type = at16(query, at + 1);
  const QByteArray question = query.mid(12, at + 5 - 12);
  const QString name = labels.join(u'.');
  QList<QHostAddress> addresses;
  bool known = m_names.contains(name);
  if (known && type == kTypeA) {
    int asked = 0;
    {
      QMutexLocker lock(&m_mutex);
      asked = m_asked[name]++;
    }
    addresses = m_names.value(name)(asked);
  }
  QByteArray reply = query.first(2);
  append16(reply, known ? 0x8180 : 0x8183);  // an answer, recursion offered; NXDOMAIN for an unknown name
  append16(reply, 1);
  append16(reply, type == kTypeAaaa ? 0 : static_cast<int>(addresses.size()));
  append16(reply, 0);
  append16(reply, 0);
  reply += question;
  for (const QHostAddress& address : addresses) {
    append16(reply, 0xc00c);  // the question's name
    append16(reply, kTypeA);
    append16(reply, 1);
    append16(reply, 0);
    append16(reply, 0);  // no time to live: every look asks again
    append16(reply, 4);
    const quint32 v4 = address.toIPv4Address();
    append16(reply, static_cast<int>(v4 >> 16));
    append16(reply, static_cast<int>(v4 & 0xffff));
  }
  return reply;
}

}  // namespace brevio::test
