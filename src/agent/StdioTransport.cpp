#include "agent/StdioTransport.h"

#include "agent/AgentJson.h"

#include "platform/core/PipeWrite.h"

#include <QJsonDocument>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace brevio {

StdioTransport::StdioTransport(int inputFd, int outputFd, QObject* parent)
    : QObject(parent), m_inputFd(inputFd), m_outputFd(outputFd) {}

StdioTransport::~StdioTransport() {
  // The descriptor may be shared with the shell that started us.
  if (m_savedInputFlags >= 0) ::fcntl(m_inputFd, F_SETFL, m_savedInputFlags);
}

bool StdioTransport::start(QString* error) {
  const int flags = ::fcntl(m_inputFd, F_GETFL);
  if (flags < 0 || ::fcntl(m_inputFd, F_SETFL, flags | O_NONBLOCK) < 0) {
    if (error) *error = QStringLiteral("cannot read standard input: ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  m_savedInputFlags = flags;
  m_notifier = std::make_unique<QSocketNotifier>(m_inputFd, QSocketNotifier::Read);
  connect(m_notifier.get(), &QSocketNotifier::activated, this, &StdioTransport::readAvailable);
  // Input that is already complete (a file, a closed pipe) is read at once.
  QMetaObject::invokeMethod(this, &StdioTransport::readAvailable, Qt::QueuedConnection);
  return true;
}

void StdioTransport::readAvailable() {
  if (m_inputDone) return;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(m_inputFd, buffer, sizeof buffer);
    if (got > 0) {
      m_pending.append(buffer, got);
      // Lines go out as they complete, so the buffer never holds more than
      // one message's worth, however much the client sends at once.
      deliverLines();
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    deliverLines();
    finishInput();  // end of input, or an error that ends it
    return;
  }
  deliverLines();
}

void StdioTransport::deliverLines() {
  qsizetype newline;
  while ((newline = m_pending.indexOf('\n', m_scanned)) >= 0) {
    QByteArray line = m_pending.left(newline);
    m_pending.remove(0, newline + 1);
    m_scanned = 0;
    if (std::exchange(m_dropping, false)) continue;  // the end of an over-long line
    if (line.size() > kMaxMessageBytes) {
      Q_EMIT messageTooLarge();
      continue;
    }
    if (line.endsWith('\r')) line.chop(1);
    Q_EMIT messageReceived(stripExperimentalCapabilities(line));
  }
  m_scanned = m_pending.size();
  if (m_pending.size() > kMaxMessageBytes) {
    if (!m_dropping) Q_EMIT messageTooLarge();
    m_dropping = true;
    m_pending.clear();
    m_scanned = 0;
  }
}

void StdioTransport::finishInput() {
  m_inputDone = true;
  m_notifier.reset();
  if (!m_dropping && !m_pending.trimmed().isEmpty()) Q_EMIT messageReceived(stripExperimentalCapabilities(m_pending));
  m_pending.clear();
  Q_EMIT closed();
}

bool StdioTransport::outputClosed() {
  if (m_outputBroken) return true;
  pollfd output{m_outputFd, 0, 0};
  if (::poll(&output, 1, 0) > 0 && (output.revents & (POLLERR | POLLHUP | POLLNVAL))) m_outputBroken = true;
  return m_outputBroken;
}

void StdioTransport::send(const QByteArray& message) {
  if (m_outputBroken) return;
  QByteArray bytes = message;
  bytes.append('\n');
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    // A vanished client surfaces as a failed write, not the process's end.
    const ssize_t wrote = writeWithoutPipeSignal(m_outputFd, data, static_cast<size_t>(left));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The output may share a non-blocking description; wait until it drains.
      fd_set writable;
      FD_ZERO(&writable);
      FD_SET(m_outputFd, &writable);
      ::select(m_outputFd + 1, nullptr, &writable, nullptr, nullptr);
      continue;
    }
    if (wrote <= 0) {
      m_outputBroken = true;
      return;
    }
    data += wrote;
    left -= wrote;
  }
}

QByteArray stripExperimentalCapabilities(const QByteArray& message) {
  if (!message.contains("\"experimental\"")) return message;
  const auto parsed = parseJsonValue(message);
  if (!parsed || !parsed->isObject()) return message;
  QJsonObject object = parsed->toObject();
  const QJsonValue method = object.value("method");
  if (!method.isString() || method.toString() != QLatin1String("initialize")) return message;
  if (!object.value("params").isObject()) return message;
  QJsonObject params = object.value("params").toObject();
  if (!params.value("capabilities").isObject()) return message;
  QJsonObject capabilities = params.value("capabilities").toObject();
  if (!capabilities.contains("experimental")) return message;
  capabilities.remove("experimental");
  params.insert("capabilities", capabilities);
  object.insert("params", params);
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace brevio
