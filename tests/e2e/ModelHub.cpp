#include "e2e/ModelHub.h"
#include "support/LoopbackServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace brevio::e2e {

namespace {

constexpr qint64 kChunk = 256 * 1024;
constexpr int kPace = 20;  // ms between paced chunks

QByteArray head(int status, const QByteArray& reason, qint64 length, const QByteArray& type,
               const QByteArray& extra = {}) {
  return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + QByteArray::number(length) + extra + "\r\nConnection: close\r\n\r\n";
}

// Whether the hub stores the file apart and lists it by its bytes' SHA-256.
bool storedApart(const QString& file) {
  return file.endsWith(QLatin1String(".safetensors")) || file.endsWith(QLatin1String(".bin")) ||
         file.endsWith(QLatin1String(".onnx"));
}

struct Published {
  QString path;     // on disk, or empty
  QByteArray body;  // in memory
  QString digest;   // as the listing names it: SHA-256 or git blob id; empty for a file on disk
  qint64 size() const { return path.isEmpty() ? body.size() : QFileInfo(path).size(); }
};

Published inMemory(const QString& name, const QByteArray& body) {
  const QByteArray digest =
      storedApart(name) ? QCryptographicHash::hash(body, QCryptographicHash::Sha256)
                        : QCryptographicHash::hash("blob " + QByteArray::number(body.size()) + '\0' + body,
                                                   QCryptographicHash::Sha1);
  return Published{{}, body, QString::fromLatin1(digest.toHex())};
}

// The first byte a request's "Range: bytes=<n>-" asks for; -1 without one.
qint64 rangeFrom(const QByteArray& request) {
  for (const QByteArray& line : request.split('\n')) {
    const QByteArray trimmed = line.trimmed();
    if (!trimmed.toLower().startsWith("range:")) continue;
    const QByteArray value = trimmed.mid(6).trimmed();
    if (!value.startsWith("bytes=") || !value.endsWith('-')) return -1;
    bool ok = false;
    const qint64 from = value.mid(6, value.size() - 7).toLongLong(&ok);
    return ok ? from : -1;
  }
  return -1;
}

}  // namespace

class ModelHub::Worker : public test::LoopbackWorker {
 public:
  QHash<QString, QHash<QString, Published>> m_repositories;
  qint64 m_rate = 0;
  QHash<QString, int> m_fileStatus;
  QStringList m_requests;
  QStringList m_ranges;
  qint64 m_sent = 0;

 private:
  void serve(QTcpSocket* socket) override {
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      *buffer += socket->readAll();
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0) return;
      const QList<QByteArray> first = buffer->left(buffer->indexOf("\r\n")).split(' ');
      const qint64 from = rangeFrom(buffer->left(end));
      buffer->clear();
      answer(socket, first.value(0), QString::fromUtf8(first.value(1)), from);
    });
  }

  void refuse(QTcpSocket* socket, int status, const QByteArray& reason) {
    const QByteArray body = "Not served here";
    socket->write(head(status, reason, body.size(), "text/plain") + body);
    socket->disconnectFromHost();
  }

  void answer(QTcpSocket* socket, const QByteArray& method, const QString& path, qint64 from) {
    QMutexLocker lock(&m_mutex);
    m_requests << QString::fromLatin1(method) + u' ' + path;
    // <hub>/api/models/<repository>/tree/<revision>: every revision lists the same files.
    const qsizetype tree = path.startsWith(QStringLiteral("/api/models/")) ? path.lastIndexOf(QStringLiteral("/tree/")) : -1;
    const bool listing = tree > 12;
    QString repository;
    QString file;
    if (listing) {
      repository = path.mid(12, tree - 12);
    } else {
      // <repository>/resolve/<revision>/<file>
      const qsizetype resolve = path.indexOf(QStringLiteral("/resolve/"));
      const qsizetype revisionEnd = resolve > 0 ? path.indexOf(u'/', resolve + 9) : -1;
      if (revisionEnd > 0) {
        repository = path.mid(1, resolve - 1);
        file = path.mid(revisionEnd + 1);
      }
    }
    if (!m_repositories.contains(repository)) return refuse(socket, 403, "Forbidden");
    const QHash<QString, Published>& files = m_repositories.value(repository);
    if (listing) {
      QJsonArray entries;
      for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QJsonObject entry{{QStringLiteral("type"), QStringLiteral("file")},
                          {QStringLiteral("path"), it.key()},
                          {QStringLiteral("size"), double(it->size())}};
        if (!it->digest.isEmpty() && storedApart(it.key()))
          entry.insert(QStringLiteral("lfs"), QJsonObject{{QStringLiteral("oid"), it->digest},
                                                          {QStringLiteral("size"), double(it->size())}});
        else if (!it->digest.isEmpty())
          entry.insert(QStringLiteral("oid"), it->digest);
        entries.append(entry);
      }
      const QByteArray body = QJsonDocument(entries).toJson(QJsonDocument::Compact);
      socket->write(head(200, "OK", body.size(), "application/json") + body);
      socket->disconnectFromHost();
      return;
    }
    if (!files.contains(file)) return refuse(socket, 404, "Not Found");
    if (const int status = m_fileStatus.value(repository); status != 0) return refuse(socket, status, "Unavailable");
    const Published published = files.value(file);
    // No ETag nor Last-Modified, as the package cache sends none; a range
    // is served as asked.
    const qint64 size = published.size();
    if (from > 0 && from < size) {
      m_ranges << repository + u'/' + file + u'@' + QString::number(from);
      socket->write(head(206, "Partial Content", size - from, "application/octet-stream",
                         "\r\nContent-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(size - 1) +
                             '/' + QByteArray::number(size)));
    } else {
      from = 0;
      socket->write(head(200, "OK", size, "application/octet-stream"));
    }
    if (method == "HEAD") {
      socket->disconnectFromHost();
      return;
    }
    stream(socket, published, from);
  }

  // Sends the file a chunk at a time, as the socket takes it (or at the
  // set rate), never holding more than a chunk or two in memory.
  void stream(QTcpSocket* socket, const Published& published, qint64 from) {
    std::shared_ptr<QFile> disk;
    if (!published.path.isEmpty()) {
      disk = std::make_shared<QFile>(published.path);
      if (!disk->open(QIODevice::ReadOnly) || !disk->seek(from)) {
        socket->disconnectFromHost();
        return;
      }
    }
    auto offset = std::make_shared<qint64>(from);
    const QByteArray memory = published.body;
    const qint64 size = published.size();
    QPointer<QTcpSocket> guarded(socket);
    auto* pump = new QTimer(socket);
    QObject::connect(pump, &QTimer::timeout, socket, [this, guarded, disk, offset, memory, size, pump] {
      if (!guarded) return;
      if (guarded->bytesToWrite() > 2 * kChunk) return;
      qint64 chunk = kChunk;
      {
        QMutexLocker lock(&m_mutex);
        if (m_rate > 0) chunk = std::max<qint64>(1, m_rate * kPace / 1000);
      }
      const QByteArray bytes = disk ? disk->read(chunk) : memory.mid(*offset, chunk);
      *offset += bytes.size();
      guarded->write(bytes);
      {
        QMutexLocker lock(&m_mutex);
        m_sent += bytes.size();
      }
      if (*offset >= size || bytes.isEmpty()) {
        pump->stop();
        guarded->disconnectFromHost();
      }
    });
    pump->start(m_rate > 0 ? kPace : 1);
  }
};

ModelHub::ModelHub() = default;

ModelHub::~ModelHub() = default;

bool ModelHub::listen() { return m_server.listen(); }

QString ModelHub::url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()); }

void ModelHub::publishFolder(const QString& repository, const QString& folder) {
  QMutexLocker lock(&m_server.worker()->m_mutex);
  auto& files = m_server.worker()->m_repositories[repository];
  for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files))
    files.insert(entry.fileName(), Published{entry.canonicalFilePath(), {}});
}

void ModelHub::publishRepository(const QString& repository) {
  QMutexLocker lock(&m_server.worker()->m_mutex);
  m_server.worker()->m_repositories[repository];
}

void ModelHub::publishFile(const QString& repository, const QString& name, const QByteArray& body) {
  QMutexLocker lock(&m_server.worker()->m_mutex);
  m_server.worker()->m_repositories[repository].insert(name, inMemory(name, body));
}

void ModelHub::setBytesPerSecond(qint64 rate) {
  QMutexLocker lock(&m_server.worker()->m_mutex);
  m_server.worker()->m_rate = rate;
}

void ModelHub::answerFilesWith(const QString& repository, int status) {
  QMutexLocker lock(&m_server.worker()->m_mutex);
  m_server.worker()->m_fileStatus.insert(repository, status);
}

QStringList ModelHub::requests() const {
  QMutexLocker lock(&m_server.worker()->m_mutex);
  return m_server.worker()->m_requests;
}

QStringList ModelHub::rangeRequests() const {
  QMutexLocker lock(&m_server.worker()->m_mutex);
  return m_server.worker()->m_ranges;
}

qint64 ModelHub::bytesSent() const {
  QMutexLocker lock(&m_server.worker()->m_mutex);
  return m_server.worker()->m_sent;
}

}  // namespace brevio::e2e
