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

// One exchange with the team service, as the client hands it down.
struct TeamHttpRequest {
  QByteArray method;
  QUrl url;
  QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case
  std::optional<QByteArray> body;                // none: no body at all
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
// request. Lives on the thread that made it.
class NetworkTeamTransport final : public TeamTransport {
 public:
  NetworkTeamTransport();
  ~NetworkTeamTransport() override;
  QCoro::Task<TeamHttpAnswer> exchange(TeamHttpRequest request) override;

 private:
  std::unique_ptr<QNetworkAccessManager> m_network;
};

}  // namespace brevio
