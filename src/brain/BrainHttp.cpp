#include "brain/BrainHttp.h"

#include "platform/core/ThreadContext.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <atomic>

namespace brevio {

using namespace std::chrono_literals;

HttpTimeouts brainSession() { return {60s, 600s}; }
HttpTimeouts localBrainSession() { return {300s, 3600s}; }
HttpTimeouts brainCheckSession() { return {10s, 10s}; }

namespace {

std::atomic<int> g_headsReceived{0};

// One manager per thread, owned by the thread's context object.
QNetworkAccessManager& networkManager() {
  thread_local QPointer<QNetworkAccessManager> manager;
  if (!manager) {
    manager = new QNetworkAccessManager(threadContext());
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setCookieJar(nullptr);
  }
  return *manager;
}

// Qt reports HTTP error statuses as reply errors too; only failures of the
// transport itself count here.
std::optional<int> transportCode(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::NoError:
      return std::nullopt;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
      return UrlErrorCode::cannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
      return UrlErrorCode::networkConnectionLost;
    case QNetworkReply::HostNotFoundError:
      return UrlErrorCode::cannotFindHost;
    case QNetworkReply::TimeoutError:
      return UrlErrorCode::timedOut;
    case QNetworkReply::OperationCanceledError:
      return UrlErrorCode::cancelled;
    case QNetworkReply::SslHandshakeFailedError:
      return UrlErrorCode::secureConnectionFailed;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
      return UrlErrorCode::notConnectedToInternet;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::UnknownProxyError:
      return UrlErrorCode::badServerResponse;
    default:
      return std::nullopt;  // an HTTP status; the caller reads it
  }
}

}  // namespace

HttpExchange::HttpExchange(const HttpRequest& request, CancellationToken cancellation)
    : m_timeouts(request.timeouts), m_cancellation(std::move(cancellation)) {
  QNetworkRequest networkRequest(request.url);
  networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [name, value] : request.headers) networkRequest.setRawHeader(name, value);

  if (m_cancellation.isCancelled()) {
    m_finished = true;
    m_failure = makeTransportError(UrlErrorCode::cancelled);
    return;
  }

  auto* bodyDevice = new QBuffer(this);
  bodyDevice->setData(request.body);
  bodyDevice->open(QIODevice::ReadOnly);
  QNetworkReply* reply = networkManager().sendCustomRequest(networkRequest, request.method,
                                                            request.body.isEmpty() ? nullptr : bodyDevice);
  m_reply = reply;
  connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
    restartIdleTimer();
    g_headsReceived.fetch_add(1);
    wake();
  });
  connect(reply, &QNetworkReply::readyRead, this, &HttpExchange::onReadyRead);
  connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64, qint64) { restartIdleTimer(); });
  connect(reply, &QNetworkReply::finished, this, &HttpExchange::onFinished);

  restartIdleTimer();
  m_totalTimer = Clock::shared().schedule(m_timeouts.total, [this] { abortWith(UrlErrorCode::timedOut); });
  QPointer<HttpExchange> guard(this);
  m_cancelCallback = m_cancellation.onCancel([guard] {
    QObject* context = guard.data();
    if (!context) return;
    QMetaObject::invokeMethod(
        context, [guard] {
          if (guard) guard->abortWith(UrlErrorCode::cancelled);
        },
        Qt::QueuedConnection);
  });
}

HttpExchange::~HttpExchange() {
  m_cancellation.removeCallback(m_cancelCallback);
  if (m_reply) {
    m_reply->disconnect(this);
    if (!m_reply->isFinished()) m_reply->abort();
    m_reply->deleteLater();
  }
}

QByteArray HttpExchange::header(const QByteArray& name) const {
  return m_reply ? m_reply->rawHeader(name) : QByteArray();
}

void HttpExchange::wake() {
  m_woken = true;
  if (std::coroutine_handle<> waiter = std::exchange(m_waiter, nullptr)) {
    // Resumed from the event loop, never from inside the reply's own signal.
    QMetaObject::invokeMethod(this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
  }
}

void HttpExchange::abortWith(int urlErrorCode) {
  if (m_finished) return;
  if (!m_abortReason) m_abortReason = urlErrorCode;
  if (m_reply) m_reply->abort();  // emits finished synchronously
  if (!m_finished) onFinished();
}

void HttpExchange::close() {
  m_idleTimer.reset();
  m_totalTimer.reset();
  if (m_reply && !m_reply->isFinished()) {
    m_reply->disconnect(this);
    m_reply->abort();
  }
  m_finished = true;
  m_buffer.clear();
}

void HttpExchange::restartIdleTimer() {
  if (m_finished) return;
  m_idleTimer = Clock::shared().schedule(m_timeouts.idle, [this] { abortWith(UrlErrorCode::timedOut); });
}

int HttpExchange::headsReceived() { return g_headsReceived.load(); }

bool HttpExchange::headKnown() const {
  return m_status != 0;
}

void HttpExchange::onReadyRead() {
  if (!m_reply) return;
  if (m_status == 0) m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  m_buffer += m_reply->readAll();
  restartIdleTimer();
  wake();
}

void HttpExchange::onFinished() {
  if (m_finished) return;
  m_finished = true;
  m_idleTimer.reset();
  m_totalTimer.reset();
  if (m_reply) {
    if (m_status == 0) m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!m_abortReason) m_buffer += m_reply->readAll();
  }
  if (m_abortReason) {
    m_failure = makeTransportError(*m_abortReason);
  } else if (m_reply && m_reply->error() != QNetworkReply::NoError) {
    // Qt also reports HTTP error statuses as reply errors; once a status
    // arrived only failures of the connection itself count.
    const QNetworkReply::NetworkError error = m_reply->error();
    const bool connectionFailure = error < QNetworkReply::ContentAccessDenied;
    if (m_status == 0 || connectionFailure)
      m_failure = makeTransportError(transportCode(error).value_or(UrlErrorCode::badServerResponse));
  } else if (m_status == 0) {
    m_failure = makeTransportError(UrlErrorCode::badServerResponse);
  }
  wake();
}

QCoro::Task<bool> HttpExchange::waitForHead() {
  while (true) {
    if (m_status == 0 && m_reply) m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_failure && (m_status == 0 || m_abortReason)) co_return false;
    if (m_status != 0) co_return true;
    if (m_finished) {
      if (!m_failure) m_failure = makeTransportError(UrlErrorCode::badServerResponse);
      co_return false;
    }
    co_await WakeAwaiter{this};
  }
}

bool HttpExchange::takeLine(QByteArray& line) {
  for (qsizetype index = 0; index < m_buffer.size(); ++index) {
    const char character = m_buffer.at(index);
    if (character == '\n') {
      line = m_buffer.left(index);
      m_buffer.remove(0, index + 1);
      return true;
    }
    if (character == '\r') {
      // A CR at the very end may be the first half of a CRLF still in flight.
      if (index + 1 == m_buffer.size() && !m_finished) return false;
      line = m_buffer.left(index);
      const bool crlf = index + 1 < m_buffer.size() && m_buffer.at(index + 1) == '\n';
      m_buffer.remove(0, index + (crlf ? 2 : 1));
      return true;
    }
  }
  if (m_buffer.size() >= kMaxLineBytes) {
    line = m_buffer.left(kMaxLineBytes);
    m_buffer.remove(0, kMaxLineBytes);
    return true;
  }
  return false;
}

QCoro::Task<std::optional<QByteArray>> HttpExchange::nextLine() {
  while (true) {
    QByteArray line;
    if (takeLine(line)) co_return line;
    if (m_finished) {
      if (m_failure) {
        m_buffer.clear();
        co_return std::nullopt;
      }
      if (!m_buffer.isEmpty()) {
        line = std::exchange(m_buffer, QByteArray());
        co_return line;
      }
      co_return std::nullopt;
    }
    co_await WakeAwaiter{this};
  }
}

QCoro::Task<std::optional<QByteArray>> HttpExchange::readAll() {
  while (!m_finished) co_await WakeAwaiter{this};
  if (m_failure) co_return std::nullopt;
  co_return std::exchange(m_buffer, QByteArray());
}

QCoro::Task<HttpResult> sendHttpRequest(HttpRequest request, CancellationToken cancellation) {
  HttpExchange exchange(request, std::move(cancellation));
  HttpResult result;
  if (!co_await exchange.waitForHead()) {
    result.failure = exchange.failure();
    co_return result;
  }
  const std::optional<QByteArray> body = co_await exchange.readAll();
  if (!body) {
    result.failure = exchange.failure();
    co_return result;
  }
  result.status = exchange.status();
  result.body = *body;
  co_return result;
}

QCoro::Task<StreamHead> readStreamHead(HttpExchange& exchange) {
  StreamHead head;
  if (!co_await exchange.waitForHead()) {
    head.transportFailure = exchange.failure();
    co_return head;
  }
  if (exchange.status() >= 200 && exchange.status() <= 299) co_return head;
  const std::optional<QString> body = co_await collectErrorBody(exchange, 401);
  if (!body) {
    head.transportFailure = exchange.failure();
    co_return head;
  }
  head.errorStatus = exchange.status();
  head.errorBody = *body;
  co_return head;
}

QCoro::Task<std::optional<QString>> collectErrorBody(HttpExchange& exchange, qsizetype limit) {
  QString text;
  while (text.size() < limit) {
    const std::optional<QByteArray> line = co_await exchange.nextLine();
    if (!line) {
      if (exchange.failure()) co_return std::nullopt;
      break;
    }
    text += QString::fromUtf8(*line);
  }
  exchange.close();
  co_return text;
}

}  // namespace brevio
