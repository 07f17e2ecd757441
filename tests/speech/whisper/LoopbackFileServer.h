#pragma once

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

// A small HTTP/1.0 file server on 127.0.0.1 for download tests: each path
// answers with its content, or in one of the failure modes a real hub, a
// captive portal or a dying connection produce.
class LoopbackFileServer : public QObject {
 public:
  enum class Mode {
    serve,     // 200 with the content
    notFound,  // 404
    html,      // 200 with a login page
    stall,     // headers and half the content, then nothing
    cutOff,    // headers and half the content, then the connection closes
    silent,    // the request is read and never answered
  };

  LoopbackFileServer() {
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
  void setFile(const QString& path, const QByteArray& content) { m_files.insert(path, content); }
  void setMode(Mode mode) { m_mode = mode; }
  // `path` alone answers as in cutOff mode (none once `cut` is false), as a
  // transfer broken off after the listing came whole.
  void cutOffFile(const QString& path, bool cut = true) {
    if (cut) m_cutPaths.insert(path);
    else m_cutPaths.remove(path);
  }
  qint64 fileSize(const QString& path) const { return m_files.value(path).size(); }
  QByteArray fileContent(const QString& path) const { return m_files.value(path); }
  // Every path below `prefix` answers `status` with a short text, as a hub
  // answers for repositories it does not serve.
  void refuseBelow(const QString& prefix, int status) { m_refusals.insert(prefix, status); }
  // `path` answers 200 without a length, then bytes for as long as the
  // client reads: a hub gone wrong.
  void sendEndlessly(const QString& path) { m_endlessPaths.insert(path); }
  // Bytes sent by the endless answers so far.
  qint64 endlessBytesSent() const { return m_endlessSent; }
  QStringList requests() const { return m_requests; }
  void clearRequests() {
    m_requests.clear();
    m_ranges.clear();
  }
  // Answers for `path` send their headers and half the content, and the
  // rest once release() is called: a download caught midway.
  void holdFile(const QString& path) { m_heldPaths.insert(path); }
  // Sends the rest of every held answer and holds no more.
  void release() {
    m_heldPaths.clear();
    for (auto held = m_held.begin(); held != m_held.end(); ++held) {
      held.key()->write(held.value());
      held.key()->disconnectFromHost();
    }
    m_held.clear();
  }
  // Answers being held back, half sent.
  int heldCount() const { return int(m_held.size()); }
  // Requests that asked for a range: "<path>@<first byte>".
  QStringList rangeRequests() const { return m_ranges; }
  // Answers as this machine's hub does: a file's GET answer carries no ETag
  // nor Last-Modified (its HEAD answer keeps the ETag), a range is served
  // as asked, and a range asked with If-Range gets the whole file.
  void answerWithoutValidators() { m_noValidators = true; }
  // HEAD requests, which `requests()` leaves out: they fetch nothing.
  QStringList headRequests() const { return m_heads; }

 private:
  void answer(QTcpSocket* socket) {
    QByteArray& pending = m_buffers[socket];
    pending += socket->readAll();
    if (!pending.contains("\r\n\r\n")) return;
    // Taken out whole: the request is read after its socket's entry is gone.
    const QByteArray buffer = m_buffers.take(socket);
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() > 1 ? QString::fromUtf8(requestLine[1]) : QString();
    qint64 from = -1;
    std::optional<QByteArray> ifRange;
    for (const QByteArray& line : buffer.split('\n')) {
      if (line.toLower().startsWith("range: bytes=")) from = line.mid(13, line.indexOf('-') - 13).trimmed().toLongLong();
      if (line.toLower().startsWith("if-range:")) ifRange = line.mid(9).trimmed();
    }
    const bool isHead = !requestLine.isEmpty() && requestLine[0] == "HEAD";
    (isHead ? m_heads : m_requests) << path;
    if (m_mode == Mode::silent) return;
    if (from >= 0) m_ranges << path + u'@' + QString::number(from);
    QByteArray body = m_files.value(path);
    // Each version of a file has its own tag; a range asked for another
    // version than the one served now gets the whole file.
    const QByteArray etag = '"' + QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex() + '"';
    if (ifRange && (*ifRange != etag || m_noValidators)) from = -1;
    QByteArray status = "200 OK";
    QByteArray type = "application/octet-stream";
    int refusal = 0;
    for (auto it = m_refusals.cbegin(); it != m_refusals.cend(); ++it)
      if (path.startsWith(it.key())) refusal = it.value();
    if (refusal != 0) {
      status = QByteArray::number(refusal) + " Refused";
      body = "Not served here";
      type = "text/plain";
    } else if (m_mode == Mode::notFound || !m_files.contains(path)) {
      status = "404 Not Found";
      body = "Entry not found";
      type = "text/plain";
    } else if (m_mode == Mode::html) {
      body = "<!DOCTYPE html><html><body>Sign in to the Wi-Fi</body></html>";
      type = "text/html";
    }
    QByteArray extra;
    if (from >= 0 && status.startsWith("200") && m_mode == Mode::serve && from < body.size()) {
      status = "206 Partial Content";
      extra = "\r\nContent-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(body.size() - 1) + '/' +
              QByteArray::number(body.size());
      body = body.mid(from);
    }
    if (status.startsWith("20") && (isHead || !m_noValidators)) extra += "\r\nETag: " + etag;
    QByteArray head = "HTTP/1.0 " + status + "\r\nContent-Type: " + type + extra +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    if (isHead) {
      socket->write(head);
      socket->disconnectFromHost();
      return;
    }
    if (m_endlessPaths.contains(path) && !isHead) {
      socket->write("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n{\"a\":\"");
      auto* pump = new QTimer(socket);
      QObject::connect(pump, &QTimer::timeout, socket, [this, socket] {
        if (socket->bytesToWrite() > (1 << 20)) return;
        const QByteArray chunk(256 * 1024, 'x');
        socket->write(chunk);
        m_endlessSent += chunk.size();
      });
      pump->start(1);
      return;
    }
    if ((m_mode == Mode::cutOff || m_cutPaths.contains(path)) && status.startsWith("200")) {
      socket->write(head + body.left(body.size() / 2));
      socket->disconnectFromHost();
      return;
    }
    if (m_heldPaths.contains(path) && m_mode == Mode::serve && status.startsWith("200")) {
      // The half comes a moment after the headers: a reply tells its
      // progress at most every 150 ms, and would say nothing of a half that
      // came with them.
      socket->write(head);
      const QByteArray half = body.left(body.size() / 2);
      QTimer::singleShot(400, socket, [socket, half] { socket->write(half); });
      m_held.insert(socket, body.mid(body.size() / 2));
      QObject::connect(socket, &QObject::destroyed, this, [this, socket] { m_held.remove(socket); });
      return;
    }
    if (m_mode == Mode::stall && status.startsWith("200")) {
      socket->write(head + body.left(body.size() / 2));
      return;  // the rest never comes
    }
    socket->write(head + body);
    socket->disconnectFromHost();
  }

  QTcpServer m_server;
  QHash<QString, QByteArray> m_files;
  QHash<QString, int> m_refusals;
  qint64 m_endlessSent = 0;
  QHash<QTcpSocket*, QByteArray> m_buffers;
  QHash<QTcpSocket*, QByteArray> m_held;
  QSet<QString> m_heldPaths;
  QSet<QString> m_endlessPaths;
  QSet<QString> m_cutPaths;
  QStringList m_requests;
  QStringList m_ranges;
  QStringList m_heads;
  Mode m_mode = Mode::serve;
  bool m_noValidators = false;
};
