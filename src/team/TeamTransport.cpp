#include "team/TeamTransport.h"

#include "platform/core/Log.h"
#include "team/TeamSyncError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <memory>

#include <qcoro/qcoronetworkreply.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcTeamTransport, "TeamTransport")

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
  // The network thread stops reading once twice the bound waits unread: a
  // service that sends without end cannot fill memory while this thread is
  // busy and has not yet seen the answer's length pass the bound. Twice, so
  // the length passes the bound well before the reading pauses.
  const qint64 bound = request.maxAnswerBytes;
  reply->setReadBufferSize(2 * bound);
  QTimer deadline;
  deadline.setSingleShot(true);
  QPointer<QNetworkReply> guarded(reply);
  QObject::connect(&deadline, &QTimer::timeout, reply, [guarded] {
    if (guarded) guarded->abort();
  });
  deadline.start(kTotalTimeoutMs);
  // A hostile or broken service must not fill memory: the answer is cut
  // off once its announced or received length passes the bound.
  const auto tooLong = std::make_shared<bool>(false);
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [guarded, bound, tooLong](qint64 received, qint64 total) {
    if (*tooLong || (received <= bound && total <= bound)) return;
    *tooLong = true;
    if (guarded) guarded->abort();
  });
  co_await qCoro(reply).waitForFinished();
  reply->deleteLater();
  if (*tooLong) {
    qCCritical(lcTeamTransport).noquote() << "refused an answer from the team service longer than" << bound
                                          << "bytes:" << request.method << request.url.path();
    throw TeamSyncError::answerTooLong(QStringLiteral("the answer is longer than %1 bytes").arg(bound));
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) {
    if (reply->error() != QNetworkReply::NoError) throw TeamSyncError::transport(reply->errorString());
    throw TeamSyncError::malformedResponse(QStringLiteral("not an HTTP response"));
  }
  co_return TeamHttpAnswer{status.toInt(), reply->readAll()};
}

}  // namespace brevio
