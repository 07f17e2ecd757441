#include "team/TeamTransport.h"

#include "team/TeamSyncError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

namespace brevio {

namespace {

constexpr int kIdleTimeoutMs = 20000;
constexpr int kTotalTimeoutMs = 60000;

}  // namespace

NetworkTeamTransport::NetworkTeamTransport() : m_network(std::make_unique<QNetworkAccessManager>()) {
  m_network->setCookieJar(nullptr);
  m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

NetworkTeamTransport::~NetworkTeamTransport() = default;

QCoro::Task<TeamHttpAnswer> NetworkTeamTransport::exchange(TeamHttpRequest request) {
  QNetworkRequest networkRequest(request.url);
  networkRequest.setTransferTimeout(kIdleTimeoutMs);
  networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  networkRequest.setRawHeader("accept", "application/json");
  for (const auto& [name, value] : request.headers) networkRequest.setRawHeader(name, value);
  QNetworkReply* reply = request.body ? m_network->sendCustomRequest(networkRequest, request.method, *request.body)
                                      : m_network->sendCustomRequest(networkRequest, request.method);
  QTimer deadline;
  deadline.setSingleShot(true);
  QPointer<QNetworkReply> guarded(reply);
  QObject::connect(&deadline, &QTimer::timeout, reply, [guarded] {
    if (guarded) guarded->abort();
  });
  deadline.start(kTotalTimeoutMs);
  co_await qCoro(reply).waitForFinished();
  reply->deleteLater();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) {
    if (reply->error() != QNetworkReply::NoError) throw TeamSyncError::transport(reply->errorString());
    throw TeamSyncError::malformedResponse(QStringLiteral("not an HTTP response"));
  }
  co_return TeamHttpAnswer{status.toInt(), reply->readAll()};
}

}  // namespace brevio
