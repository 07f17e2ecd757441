#include "LoopbackGitDaemon.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>

namespace brevio::test {

namespace {

using namespace std::chrono_literals;

constexpr long long kMostBytes = 512LL << 20;
constexpr qint64 kMostMs = 120000;
const QByteArray kBranchHead = "7b1c1b0ee8d4a3a7c5b38c2f1e2b9a1d0c3e4f5a";

bool readable(int fd, int ms) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, ms) > 0;
}

bool sendAll(int fd, const QByteArray& bytes) {
  qsizetype sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

QByteArray packetLine(const QByteArray& payload) {
  return QByteArray::number(payload.size() + 4, 16).rightJustified(4, '0') + payload;
}

// Reads git's pkt-lines from one connection; an empty line is a flush.
class PacketReader {
 public:
  PacketReader(int fd, const std::atomic<bool>& stop) : m_fd(fd), m_stop(stop) {}
  std::optional<QByteArray> next() {
    if (!fill(4)) return std::nullopt;
    bool ok = false;
    const int length = m_buffer.first(4).toInt(&ok, 16);
    if (!ok) return std::nullopt;
    if (length < 4) {
      m_buffer.remove(0, 4);
      return QByteArray();
    }
    if (!fill(length)) return std::nullopt;
    QByteArray payload = m_buffer.mid(4, length - 4);
    m_buffer.remove(0, length);
    return payload.isEmpty() ? QByteArray(" ") : payload;
  }

 private:
  bool fill(qsizetype size) {
    while (m_buffer.size() < size) {
      if (m_stop) return false;
      if (!readable(m_fd, 100)) continue;
      char chunk[4096];
      const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
      if (n <= 0) return false;
      m_buffer.append(chunk, n);
    }
    return true;
  }
  int m_fd;
  const std::atomic<bool>& m_stop;
  QByteArray m_buffer;
};

// The inode of the loopback TCP socket at `localPort` connected to
// `remotePort`, from the kernel's table of this network's sockets.
std::optional<QByteArray> loopbackSocketInode(quint16 localPort, quint16 remotePort) {
  QFile table(QStringLiteral("/proc/net/tcp"));
  if (!table.open(QIODevice::ReadOnly)) return std::nullopt;
  const auto end = [](quint16 port) { return "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0'); };
  table.readLine();  // the heading
  while (!table.atEnd()) {
    const QList<QByteArray> fields = table.readLine().simplified().split(' ');
    if (fields.size() > 9 && fields[1] == end(localPort) && fields[2] == end(remotePort)) return fields[9];
  }
  return std::nullopt;
}

// The process at the other end of the loopback `connection`: the one that
// holds the socket it connected from. A process starts the programs it runs
// (a pack's writer) only after the far side answers, so at the request one
// process holds it.
pid_t processAtOtherEnd(int connection) {
  sockaddr_in near{}, far{};
  socklen_t nearLength = sizeof(near), farLength = sizeof(far);
  if (::getsockname(connection, reinterpret_cast<sockaddr*>(&near), &nearLength) != 0 ||
      ::getpeername(connection, reinterpret_cast<sockaddr*>(&far), &farLength) != 0) {
    return 0;
  }
  const auto inode = loopbackSocketInode(ntohs(far.sin_port), ntohs(near.sin_port));
  if (!inode) return 0;
  const QByteArray socket = "socket:[" + *inode + ']';
  for (const QString& process : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool numeric = false;
    const pid_t pid = process.toInt(&numeric);
    if (!numeric) continue;
    const QString fds = QStringLiteral("/proc/") + process + QStringLiteral("/fd/");
    for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
      char target[64];
      const ssize_t length = ::readlink(QFile::encodeName(fds + fd).constData(), target, sizeof(target));
      if (length > 0 && QByteArray(target, length) == socket) return pid;
    }
  }
  return 0;
}

// One blob entry of a pack: its type and size, then its zlib stream.
QByteArray blobEntry(const QByteArray& content) {
  QByteArray entry;
  quint64 size = static_cast<quint64>(content.size());
  unsigned char first = static_cast<unsigned char>((3 << 4) | (size & 0x0f));
  size >>= 4;
  if (size) first |= 0x80;
  entry.append(static_cast<char>(first));
  while (size) {
    unsigned char next = size & 0x7f;
    size >>= 7;
    if (size) next |= 0x80;
    entry.append(static_cast<char>(next));
  }
  return entry + qCompress(content, 1).mid(4);
}

}  // namespace

LoopbackGitDaemon::LoopbackGitDaemon(Mode mode, RequestHook onRequest)
    : m_mode(mode), m_onRequest(std::move(onRequest)) {
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(m_listener, 4) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { serve(); });
}

LoopbackGitDaemon::~LoopbackGitDaemon() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_listener >= 0) ::close(m_listener);
}

QString LoopbackGitDaemon::address() const { return QStringLiteral("git://127.0.0.1:%1/notes.git").arg(m_port); }

void LoopbackGitDaemon::serve() {
  while (!m_stop) {
    if (!readable(m_listener, 100)) continue;
    const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ++m_connections;
    answer(connection);
    ::close(connection);
  }
}

void LoopbackGitDaemon::answer(int connection) {
  PacketReader reader(connection, m_stop);
  QElapsedTimer open;
  open.start();
  const auto request = reader.next();  // "git-upload-pack /notes.git\0host=...\0"
  if (!request) return;
  if (m_onRequest) m_onRequest(*request, processAtOtherEnd(connection));
  if (m_mode == Mode::stall) {
    // Takes whatever else comes and says nothing, until the client goes.
    char sink[4096];
    while (!m_stop && open.elapsed() < kMostMs) {
      if (readable(connection, 100) && ::recv(connection, sink, sizeof(sink), 0) <= 0) return;
    }
    return;
  }
  if (!sendAll(connection, packetLine(kBranchHead + " refs/heads/master" + QByteArray(1, '\0') + "\n") + "0000")) return;
  // The wants end at a flush; then each flush of haves, and the done, is
  // answered NAK: nothing is in common.
  while (true) {
    const auto line = reader.next();
    if (!line) return;
    if (line->isEmpty()) break;
  }
  while (true) {
    const auto line = reader.next();
    if (!line) return;
    if (line->isEmpty() || line->startsWith("done")) {
      if (!sendAll(connection, packetLine("NAK\n"))) return;
      if (line->startsWith("done")) break;
    }
  }
  QByteArray header("PACK");
  for (const quint32 word : {quint32(2), quint32(1) << 20}) {
    for (int shift = 24; shift >= 0; shift -= 8) header.append(static_cast<char>((word >> shift) & 0xff));
  }
  if (!sendAll(connection, header)) return;
  QByteArray content(64 * 1024, '\0');
  for (long long count = 0; !m_stop && m_packBytes < kMostBytes && open.elapsed() < kMostMs; ++count) {
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
    const QByteArray entry = blobEntry(content);
    if (!sendAll(connection, entry)) return;
    m_packBytes += entry.size();
    std::this_thread::sleep_for(m_mode == Mode::slowPack ? 200ms : 1ms);
  }
}

}  // namespace brevio::test
