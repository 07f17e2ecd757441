#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace brevio {

// What an answer of the team service may hold at most, read whole: a
// listing, the roster or a key row fits in far less. A note's blob, sealed
// and in base64, may hold a shared note of 16 MiB.
inline constexpr qint64 kMaxTeamAnswerBytes = 2 * 1024 * 1024;
inline constexpr qint64 kMaxTeamBlobAnswerBytes = 24 * 1024 * 1024;

// One exchange with the team service, as the client hands it down.
struct TeamHttpRequest {
  QByteArray method;
  QUrl url;
  QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case
  std::optional<QByteArray> body;                // none: no body at all
  qint64 maxAnswerBytes = kMaxTeamAnswerBytes;   // a longer answer is refused before it is read whole
};

struct TeamHttpAnswer {
  int status = 0;
  QByteArray body;
};

// Carries requests to the team service: the network in the app, a fake
// service of the tests in-process. Fails only with TeamSyncError::Transport.
class TeamTransport {
 public:
  virtual ~TeamTransport() = default;
  virtual QCoro::Task<TeamHttpAnswer> exchange(TeamHttpRequest request) = 0;
};

// HTTPS through Qt's network stack, as an ephemeral session: no cookies,
// cache or credentials kept, redirects not followed (a bearer token must not
// travel to another address), 20 s without data or 60 s in all ends the
// request; an answer longer than the request allows is cut off as it comes
// and refused (TeamSyncError::AnswerTooLong). Lives on the thread that
// made it.
class NetworkTeamTransport final : public TeamTransport {
 public:
  NetworkTeamTransport();
  ~NetworkTeamTransport() override;
  QCoro::Task<TeamHttpAnswer> exchange(TeamHttpRequest request) override;

 private:
  std::unique_ptr<QNetworkAccessManager> m_network;
};

}  // namespace brevio
