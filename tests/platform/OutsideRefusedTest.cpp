// Every test process keeps to this machine: a host outside it is refused,
// whatever the outside network would answer, and a server a test runs on
// loopback is served as before.
#include "support/OutsideRefused.h"
#include "support/PumpUntil.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace brevio {
namespace {

// One canned answer to whatever is asked.
class OneLineServer : public QTcpServer {
 public:
  OneLineServer() {
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          socket->readAll();
          socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
          socket->disconnectFromHost();
        });
      }
    });
  }
};

struct Answer {
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QString errorText;
  QByteArray body;
};

Answer fetch(const QUrl& url) {
  QNetworkAccessManager network;
  std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
  EXPECT_TRUE(test::pumpUntil([&] { return reply->isFinished(); }, 60000)) << url.toString().toStdString();
  return {reply->error(), reply->errorString(), reply->readAll()};
}

TEST(OutsideRefused, AHostOutsideThisMachineIsRefused) {
  for (const char* address : {"https://huggingface.co/openai/whisper-base/resolve/main/config.json",
                              "http://203.0.113.80/", "https://example.com/"}) {
    const Answer answer = fetch(QUrl(QString::fromLatin1(address)));
    EXPECT_NE(answer.error, QNetworkReply::NoError) << address;
    EXPECT_TRUE(answer.errorText.contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << address << ": " << answer.errorText.toStdString();
    EXPECT_TRUE(answer.body.isEmpty()) << address;
  }
}

TEST(OutsideRefused, AServerOnThisMachineIsServed) {
  OneLineServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
    const Answer answer = fetch(QUrl(QStringLiteral("http://%1:%2/").arg(host).arg(server.serverPort())));
    EXPECT_EQ(answer.error, QNetworkReply::NoError) << host.toStdString();
    EXPECT_EQ(answer.body, "hello") << host.toStdString();
  }
}

}  // namespace
}  // namespace brevio
