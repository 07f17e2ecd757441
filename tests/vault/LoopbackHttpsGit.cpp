#include "LoopbackHttpsGit.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QMutexLocker>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <future>

namespace brevio::test {
namespace {

constexpr int kIoWaitMs = 60000;

struct Request {
  QByteArray method, path, query;
  QMap<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
};

// Reads from the socket into `buffer` until it holds at least `size` bytes.
bool fill(QSslSocket& socket, QByteArray& buffer, qsizetype size) {
  while (buffer.size() < size) {
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(kIoWaitMs)) return false;
    buffer += socket.readAll();
  }
  return true;
}

bool readLine(QSslSocket& socket, QByteArray& buffer, QByteArray& line) {
  qsizetype end = -1;
  while ((end = buffer.indexOf("\r\n")) < 0) {
    if (!fill(socket, buffer, buffer.size() + 1)) return false;
  }
  line = buffer.left(end);
  buffer.remove(0, end + 2);
  return true;
}

bool readChunked(QSslSocket& socket, QByteArray& buffer, QByteArray& body) {
  for (;;) {
    QByteArray sizeLine;
    if (!readLine(socket, buffer, sizeLine)) return false;
    bool ok = false;
    const qsizetype size = sizeLine.split(';').value(0).trimmed().toLongLong(&ok, 16);
    if (!ok) return false;
    if (size == 0) {
      QByteArray trailer;
      do {
        if (!readLine(socket, buffer, trailer)) return false;
      } while (!trailer.isEmpty());
      return true;
    }
    if (!fill(socket, buffer, size + 2)) return false;
    body += buffer.left(size);
    buffer.remove(0, size + 2);
  }
}

std::optional<Request> readRequest(QSslSocket& socket) {
  QByteArray buffer;
  Request request;
  QByteArray line;
  if (!readLine(socket, buffer, line)) return std::nullopt;
  const QList<QByteArray> parts = line.split(' ');
  if (parts.size() < 2) return std::nullopt;
  request.method = parts[0];
  const QByteArray target = parts[1];
  const qsizetype question = target.indexOf('?');
  request.path = question < 0 ? target : target.left(question);
  request.query = question < 0 ? QByteArray() : target.mid(question + 1);
  for (;;) {
    if (!readLine(socket, buffer, line)) return std::nullopt;
    if (line.isEmpty()) break;
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
  }
  if (request.headers.value("transfer-encoding").toLower() == "chunked") {
    if (!readChunked(socket, buffer, request.body)) return std::nullopt;
  } else {
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (!fill(socket, buffer, length)) return std::nullopt;
    request.body = buffer.left(length);
  }
  return request;
}

void respond(QSslSocket& socket, const QByteArray& status, const QList<QByteArray>& headers, const QByteArray& body) {
  QByteArray reply = "HTTP/1.1 " + status + "\r\n";
  for (const QByteArray& header : headers) reply += header + "\r\n";
  reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  socket.write(reply);
  while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kIoWaitMs)) {
  }
  socket.disconnectFromHost();
  if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(kIoWaitMs);
}

// Hands the request to git-http-backend as a CGI program and answers what it says.
void answerWithBackend(QSslSocket& socket, const Request& request, const QString& projectRoot, const QString& user) {
  QProcessEnvironment environment;
  environment.insert("PATH", qEnvironmentVariable("PATH"));
  environment.insert("GIT_PROJECT_ROOT", projectRoot);
  environment.insert("GIT_HTTP_EXPORT_ALL", "1");
  environment.insert("REQUEST_METHOD", QString::fromLatin1(request.method));
  environment.insert("PATH_INFO", QString::fromUtf8(request.path));
  environment.insert("QUERY_STRING", QString::fromUtf8(request.query));
  environment.insert("CONTENT_TYPE", QString::fromLatin1(request.headers.value("content-type")));
  environment.insert("CONTENT_LENGTH", QString::number(request.body.size()));
  environment.insert("REMOTE_USER", user);
  environment.insert("REMOTE_ADDR", "127.0.0.1");
  if (request.headers.contains("content-encoding"))
    environment.insert("HTTP_CONTENT_ENCODING", QString::fromLatin1(request.headers.value("content-encoding")));
  if (request.headers.contains("git-protocol"))
    environment.insert("GIT_PROTOCOL", QString::fromLatin1(request.headers.value("git-protocol")));
  QProcess backend;
  backend.setProcessEnvironment(environment);
  backend.start(QStringLiteral("/usr/lib/git-core/git-http-backend"));
  backend.write(request.body);
  backend.closeWriteChannel();
  backend.waitForFinished(kIoWaitMs);
  const QByteArray output = backend.readAllStandardOutput();
  qsizetype split = output.indexOf("\r\n\r\n");
  qsizetype skip = 4;
  if (split < 0) {
    split = output.indexOf("\n\n");
    skip = 2;
  }
  if (split < 0) {
    respond(socket, "500 Internal Server Error", {}, {});
    return;
  }
  QByteArray status = "200 OK";
  QList<QByteArray> headers;
  for (QByteArray header : output.left(split).split('\n')) {
    header = header.trimmed();
    if (header.toLower().startsWith("status:")) status = header.mid(7).trimmed();
    else if (!header.isEmpty()) headers << header;
  }
  respond(socket, status, headers, output.mid(split + skip));
}

// A listener that hands its connections over as bare descriptors, for the
// TLS socket to take.
class DescriptorServer : public QTcpServer {
 public:
  QList<qintptr> accepted;

 protected:
  void incomingConnection(qintptr descriptor) override { accepted << descriptor; }
};

}  // namespace

LoopbackHttpsGit::LoopbackHttpsGit(const QString& projectRoot, const QString& user, const QString& password)
    : m_projectRoot(projectRoot), m_user(user), m_password(password) {
  const QString folder = makeTempFolder(QStringLiteral("https"));
  m_certificate = folder + QStringLiteral("/cert.pem");
  m_key = folder + QStringLiteral("/key.pem");
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"),
                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", m_key, "-out", m_certificate, "-days", "2",
                 "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
  if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
    m_problem = QStringLiteral("openssl made no certificate: ") + QString::fromUtf8(openssl.readAllStandardError());
    return;
  }
  QFile certificateFile(m_certificate), keyFile(m_key);
  if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
    m_problem = QStringLiteral("the certificate cannot be read");
    return;
  }
  const QSslCertificate certificate(certificateFile.readAll(), QSsl::Pem);
  const QSslKey key(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
  const QByteArray expected = "Basic " + (m_user + QLatin1Char(':') + m_password).toUtf8().toBase64();

  std::promise<quint16> bound;
  std::future<quint16> port = bound.get_future();
  m_thread = QThread::create([this, certificate, key, expected, bound = std::move(bound)]() mutable {
    DescriptorServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
      bound.set_value(0);
      return;
    }
    bound.set_value(server.serverPort());
    while (!m_stop) {
      if (!server.waitForNewConnection(50) || server.accepted.isEmpty()) continue;
      QSslSocket socket;
      socket.setSocketDescriptor(server.accepted.takeFirst());
      socket.setLocalCertificate(certificate);
      socket.setPrivateKey(key);
      socket.setPeerVerifyMode(QSslSocket::VerifyNone);
      socket.startServerEncryption();
      if (!socket.waitForEncrypted(kIoWaitMs)) continue;
      const std::optional<Request> request = readRequest(socket);
      if (!request) continue;
      QByteArray location;
      {
        QMutexLocker lock(&m_mutex);
        if (!m_redirectedPrefix.isEmpty() && request->path.startsWith(m_redirectedPrefix)) {
          location = m_redirectTarget.toUtf8() + request->path.mid(m_redirectedPrefix.size()) +
                     (request->query.isEmpty() ? QByteArray() : '?' + request->query);
        }
      }
      if (!location.isEmpty()) {
        respond(socket, "301 Moved Permanently", {"Location: " + location}, {});
        continue;
      }
      if (request->headers.value("authorization") != expected) {
        ++m_challenged;
        respond(socket, "401 Unauthorized", {"WWW-Authenticate: Basic realm=\"notes\""}, {});
        continue;
      }
      ++m_admitted;
      answerWithBackend(socket, *request, m_projectRoot, m_user);
    }
  });
  m_thread->start();
  m_port = port.get();
  if (m_port == 0) m_problem = QStringLiteral("no loopback port could be bound");
}

LoopbackHttpsGit::~LoopbackHttpsGit() {
  m_stop = true;
  if (m_thread) {
    m_thread->wait();
    delete m_thread;
  }
}

void LoopbackHttpsGit::redirect(const QByteArray& prefix, const QString& target) {
  QMutexLocker lock(&m_mutex);
  m_redirectedPrefix = prefix;
  m_redirectTarget = target;
}

QString LoopbackHttpsGit::baseUrl() const { return QStringLiteral("https://127.0.0.1:%1/").arg(m_port); }

}  // namespace brevio::test
