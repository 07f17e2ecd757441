#pragma once

#include "brain/BrainError.h"
#include "platform/core/Cancellation.h"
#include "platform/core/Clock.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkReply;

namespace brevio {

// How long a request may sit without receiving anything, and how long it may
// take in all. A request that exceeds either fails as timed out.
struct HttpTimeouts {
  Milliseconds idle;
  Milliseconds total;
};

// Cloud providers and the relay: 60 s without data, 600 s in all.
HttpTimeouts brainSession();
// The local Ollama server, which may spend minutes loading a model: 300 s and 3600 s.
HttpTimeouts localBrainSession();
// Key and endpoint checks: 10 s in all.
HttpTimeouts brainCheckSession();

struct HttpRequest {
  QUrl url;
  QByteArray method = "GET";
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  HttpTimeouts timeouts = brainSession();
};

// One HTTP exchange whose body is read as it arrives. Redirects are not
// followed (a key must not travel to another address), caches and cookies are
// not used. Lives on the thread that created it, which runs an event loop;
// cancelling the token closes the connection.
class HttpExchange final : public QObject {
  Q_OBJECT

 public:
  HttpExchange(const HttpRequest& request, CancellationToken cancellation = {});
  ~HttpExchange() override;

  // Waits for the status line and headers; false (with failure() set) when
  // the exchange failed before them.
  QCoro::Task<bool> waitForHead();
  int status() const { return m_status; }
  QByteArray header(const QByteArray& name) const;

  // The next line of the body without its terminator (LF, CRLF or CR). An
  // overlong line arrives in pieces of at most kMaxLineBytes. Nothing at the
  // end of the body or on failure (failure() tells which).
  QCoro::Task<std::optional<QByteArray>> nextLine();
  // The rest of the body; nothing on failure.
  QCoro::Task<std::optional<QByteArray>> readAll();
  // Stops the transfer (after an error body was read far enough).
  void close();

  const std::optional<BrainError>& failure() const { return m_failure; }

  static constexpr qsizetype kMaxLineBytes = 1 << 20;

  // How many exchanges of this process have received their head. The head
  // restarts the idle timer, so tests that move a virtual clock wait for it.
  static int headsReceived();

 private:
  struct WakeAwaiter {
    HttpExchange* self;
    bool await_ready() const noexcept { return self->m_woken; }
    void await_suspend(std::coroutine_handle<> handle) { self->m_waiter = handle; }
    void await_resume() { self->m_woken = false; }
  };

  void wake();
  void abortWith(int urlErrorCode);
  void onReadyRead();
  void onFinished();
  void restartIdleTimer();
  bool takeLine(QByteArray& line);
  bool headKnown() const;

  QPointer<QNetworkReply> m_reply;
  HttpTimeouts m_timeouts;
  CancellationToken m_cancellation;
  quint64 m_cancelCallback = 0;
  std::unique_ptr<ClockTimer> m_idleTimer;
  std::unique_ptr<ClockTimer> m_totalTimer;
  QByteArray m_buffer;
  int m_status = 0;
  bool m_finished = false;
  std::optional<int> m_abortReason;
  std::optional<BrainError> m_failure;
  std::coroutine_handle<> m_waiter;
  bool m_woken = false;
};

// A whole exchange with its body read (small requests: checks, detection,
// registration).
struct HttpResult {
  int status = 0;
  QByteArray body;
  std::optional<BrainError> failure;  // a transport failure; status is then 0
};
QCoro::Task<HttpResult> sendHttpRequest(HttpRequest request, CancellationToken cancellation = {});

// Collects an error body line by line, without separators, until it holds
// `limit` characters or more or the body ends; the transfer is then closed.
// Nothing when reading failed (see the exchange's failure()).
QCoro::Task<std::optional<QString>> collectErrorBody(HttpExchange& exchange, qsizetype limit);

// How a streamed answer began: a transport failure (each provider words it
// its own way), or a status outside 200-299 with the start of its body.
// Neither: the body can be read.
struct StreamHead {
  std::optional<BrainError> transportFailure;
  std::optional<int> errorStatus;
  QString errorBody;
};
// Awaited at once by the exchange's owner, which outlives the call.
QCoro::Task<StreamHead> readStreamHead(HttpExchange& exchange);

}  // namespace brevio
