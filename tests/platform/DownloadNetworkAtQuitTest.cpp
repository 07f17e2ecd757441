// A download still running when the user quits is aborted, and the event
// loop runs until the code that held it has unwound and let its network
// manager go, so no transfer thread of ours outlives the application.

#include "platform/core/DownloadNetwork.h"

#include <QDeadlineTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace brevio {
namespace {

TEST(DownloadNetworkAtQuit, ATransferStillRunningEndsAndItsManagerGoes) {
  // A hub that takes the request and never answers: the transfer would run on.
  QTcpServer hub;
  ASSERT_TRUE(hub.listen(QHostAddress::LocalHost, 0));
  std::vector<std::unique_ptr<QTcpSocket>> held;
  QObject::connect(&hub, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = hub.nextPendingConnection()) held.emplace_back(socket);
  });
  auto* network = new DownloadNetwork;
  QNetworkReply* reply =
      network->get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/model.safetensors").arg(hub.serverPort()))));
  std::optional<QNetworkReply::NetworkError> ended;
  // As a download's coroutine does: once its reply finishes, it unwinds and
  // its manager goes with it.
  QObject::connect(reply, &QNetworkReply::finished, network, [&, network, reply] {
    ended = reply->error();
    network->deleteLater();
  });
  for (QDeadlineTimer limit(std::chrono::seconds(90)); held.empty() && !limit.hasExpired();) QTest::qWait(10);
  ASSERT_FALSE(held.empty()) << "the request never reached the hub";
  ASSERT_EQ(DownloadNetwork::liveCount(), 1);

  EXPECT_TRUE(DownloadNetwork::abortAllAndWait(std::chrono::seconds(5)));
  EXPECT_TRUE(DownloadNetwork::isQuitting());
  ASSERT_TRUE(ended.has_value()) << "the transfer did not end";
  EXPECT_EQ(*ended, QNetworkReply::OperationCanceledError);
  EXPECT_EQ(DownloadNetwork::liveCount(), 0);
}

}  // namespace
}  // namespace brevio
