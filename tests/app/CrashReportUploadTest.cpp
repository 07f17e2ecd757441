#include "app/CrashReportUpload.h"
#include "app/CrashReporter.h"
#include "app/PendingReports.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

#include "support/OutsideRefused.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <deque>

namespace brevio {
namespace {

// A loopback crash service: answers each POST with the next scripted status
// and remembers what it received.
class CrashService : public QObject {
 public:
  struct Request {
    QByteArray contentType;
    QByteArray token;
    QByteArray path;
    QByteArray body;
  };

  CrashService() {
    server.listen(QHostAddress::LocalHost);
    connect(&server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        auto* buffer = new QByteArray;
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          buffer->append(socket->readAll());
          const qsizetype end = buffer->indexOf("\r\n\r\n");
          if (end < 0) return;
          const QByteArray head = buffer->left(end);
          qsizetype length = 0;
          Request request;
          const QList<QByteArray> lines = head.split('\n');
          request.path = lines.first().split(' ').value(1);
          for (const QByteArray& line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0) continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") length = value.toLongLong();
            if (name == "content-type") request.contentType = value;
            if (name == "x-brevio-token") request.token = value;
          }
          if (buffer->size() < end + 4 + length) return;
          request.body = buffer->mid(end + 4, length);
          requests.push_back(request);
          const int status = statuses.empty() ? 200 : statuses.front();
          if (!statuses.empty()) statuses.pop_front();
          socket->write("HTTP/1.1 " + QByteArray::number(status) +
                        " Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          socket->disconnectFromHost();
          delete buffer;
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(server.serverPort()); }

  QTcpServer server;
  std::deque<int> statuses;
  std::vector<Request> requests;
};

class CrashReportUploadTest : public testing::Test {
 protected:
  void SetUp() override {
    UserDefaults& defaults = UserDefaults::standard();
    for (const char* key : {kShareCrashReportsKey, kCrashReportLastSeenKey, kCrashReportTokenKey})
      defaults.remove(QLatin1String(key));
    defaults.set(QLatin1String(kCrashReportEndpointKey), service.base());
    pending = PendingReports{test::makeTempFolder(QStringLiteral("pending"))};
    upload.askToShare = [this] {
      ++questions;
      return answer;
    };
  }

  QString writeReport(qint64 stamp, const QString& kind) {
    const QString path = pending.dir + QStringLiteral("/%1-%2-abcd1234.json").arg(stamp).arg(kind);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"kind\":\"" + kind.toUtf8() + "\"}");
    return path;
  }

  CrashReporter::CrashLog writeCrashLog(int minute) {
    const QString folder = test::makeTempFolder(QStringLiteral("logs"));
    const QString path = folder + QStringLiteral("/Tavlin-%1.ips").arg(minute);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("crash log " + QByteArray::number(minute));
    return {path, QDateTime(QDate(2026, 3, 2), QTime(9, minute), QTimeZone::utc())};
  }

  static double since2001(const QDateTime& date) {
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).msecsTo(date) / 1000.0;
  }

  void waitForPass() { ASSERT_TRUE(QTest::qWaitFor([this] { return !upload.uploadInProgress(); }, 20000)); }

  CrashService service;
  CrashReportUpload upload;
  PendingReports pending;
  int questions = 0;
  bool answer = true;
};

TEST_F(CrashReportUploadTest, StatusesDecideWhatHappensToEachReport) {
  UserDefaults::standard().set(QLatin1String(kShareCrashReportsKey), true);
  const QString accepted = writeReport(1000, QStringLiteral("unclean_exit"));
  const QString refused = writeReport(1001, QStringLiteral("unclean_exit"));
  const QString failed = writeReport(1002, QStringLiteral("metrickit_hang"));
  const QString tooLarge = writeReport(1003, QStringLiteral("metrickit_hang"));
  service.statuses = {200, 400, 500, 413};
  QCoro::waitFor(upload.upload({}, pending.list(), 0));

  ASSERT_EQ(service.requests.size(), 4u);
  EXPECT_EQ(service.requests.at(0).path, "/api/crash");
  EXPECT_EQ(service.requests.at(0).contentType, "application/json");
  EXPECT_EQ(service.requests.at(0).body, "{\"kind\":\"unclean_exit\"}");
  EXPECT_FALSE(QFile::exists(accepted));
  EXPECT_FALSE(QFile::exists(refused));
  EXPECT_TRUE(QFile::exists(failed));
  EXPECT_FALSE(QFile::exists(tooLarge));
  const QStringList left = pending.list();
  ASSERT_EQ(left.size(), 2);
  EXPECT_EQ(left.at(0), failed);
  EXPECT_TRUE(left.at(1).endsWith(QStringLiteral("-unclean_exit-abcd1234-r.json"))) << left.at(1).toStdString();
  EXPECT_FALSE(upload.uploadInProgress());
}

TEST_F(CrashReportUploadTest, APassSendsAtMostFiveAndThreeNewestCrashLogsFirst) {
  UserDefaults::standard().set(QLatin1String(kShareCrashReportsKey), true);
  QList<CrashReporter::CrashLog> logs;
  for (int minute = 1; minute <= 5; ++minute) logs.append(writeCrashLog(minute));
  for (int i = 0; i < 4; ++i) writeReport(2000 + i, QStringLiteral("unclean_exit"));
  QCoro::waitFor(upload.upload(logs, pending.list(), 0));

  ASSERT_EQ(service.requests.size(), 5u);
  EXPECT_EQ(service.requests.at(0).body, "crash log 3");
  EXPECT_EQ(service.requests.at(2).body, "crash log 5");
  EXPECT_EQ(service.requests.at(0).contentType, "text/plain");
  EXPECT_EQ(service.requests.at(3).contentType, "application/json");
  EXPECT_EQ(pending.list().size(), 2);
  EXPECT_DOUBLE_EQ(UserDefaults::standard().real(QLatin1String(kCrashReportLastSeenKey)), since2001(logs.last().date));

  // Without crash logs a pass sends five reports.
  service.requests.clear();
  for (int i = 0; i < 6; ++i) writeReport(3000 + i, QStringLiteral("metrickit_hang"));
  QCoro::waitFor(upload.upload({}, pending.list(), 0));
  EXPECT_EQ(service.requests.size(), 5u);
  EXPECT_EQ(pending.list().size(), 3);
}

TEST_F(CrashReportUploadTest, TheCrashLogMarkMovesOnlyToAcceptedLogs) {
  UserDefaults::standard().set(QLatin1String(kShareCrashReportsKey), true);
  const QList<CrashReporter::CrashLog> logs = {writeCrashLog(1), writeCrashLog(2)};
  service.statuses = {200, 500};
  QCoro::waitFor(upload.upload(logs, {}, 5));
  EXPECT_DOUBLE_EQ(UserDefaults::standard().real(QLatin1String(kCrashReportLastSeenKey)), since2001(logs.first().date));
}

TEST_F(CrashReportUploadTest, NoServiceConfiguredKeepsEverything) {
  UserDefaults::standard().set(QLatin1String(kShareCrashReportsKey), true);
  UserDefaults::standard().remove(QLatin1String(kCrashReportEndpointKey));
  const QString report = writeReport(1000, QStringLiteral("unclean_exit"));
  QCoro::waitFor(upload.upload({}, pending.list(), 0));
  EXPECT_TRUE(service.requests.empty());
  EXPECT_TRUE(QFile::exists(report));
}

TEST_F(CrashReportUploadTest, TheTokenIsSentButNeverLogged) {
  UserDefaults::standard().set(QLatin1String(kShareCrashReportsKey), true);
  UserDefaults::standard().set(QLatin1String(kCrashReportTokenKey), QStringLiteral("t0ken-secret"));
  writeReport(1000, QStringLiteral("unclean_exit"));
  LogCapture capture;
  QCoro::waitFor(upload.upload({}, pending.list(), 0));
  ASSERT_EQ(service.requests.size(), 1u);
  EXPECT_EQ(service.requests.at(0).token, "t0ken-secret");
  for (const auto& line : capture.lines()) EXPECT_FALSE(line.contains(QStringLiteral("t0ken-secret")));

  // Over plain http to another machine the token stays home. The request
  // reaches the loopback service as a proxy, so what would go over the wire
  // is seen.
  UserDefaults::standard().set(QLatin1String(kCrashReportEndpointKey), QStringLiteral("http://example.invalid"));
  EXPECT_EQ(CrashReportUpload::endpoint()->toString(), QStringLiteral("http://example.invalid/crash"));
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                                   service.server.serverPort()));
  writeReport(1001, QStringLiteral("unclean_exit"));
  QCoro::waitFor(upload.upload({}, pending.list(), 0));
  // Back to the refusal every test runs under: no proxy at all would let
  // the rest of the process reach hosts outside this machine.
  test::refuseHostsOutsideThisMachine();
  ASSERT_EQ(service.requests.size(), 2u);
  EXPECT_EQ(service.requests.at(1).path, "http://example.invalid/crash");
  EXPECT_EQ(service.requests.at(1).token, QByteArray()) << "the token went out over plain http";
}

TEST_F(CrashReportUploadTest, ANewCrashAsksOnceAndDeclineForgetsEverything) {
  answer = false;
  const QString report = writeReport(1000, QStringLiteral("unclean_exit"));
  const QList<CrashReporter::CrashLog> logs = {writeCrashLog(1), writeCrashLog(7)};
  upload.consentStep(logs, {report});
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(CrashReporter::storedConsent(), CrashReporter::Consent::Declined);
  EXPECT_DOUBLE_EQ(UserDefaults::standard().real(QLatin1String(kCrashReportLastSeenKey)), since2001(logs.last().date));
  EXPECT_TRUE(service.requests.empty());

  upload.consentStep(logs, {});
  EXPECT_EQ(questions, 1) << "an answered question is never asked again";
}

TEST_F(CrashReportUploadTest, ConsentSendsTheCrashAtOnce) {
  answer = true;
  const QList<CrashReporter::CrashLog> logs = {writeCrashLog(4)};
  upload.consentStep(logs, {});
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(CrashReporter::storedConsent(), CrashReporter::Consent::Granted);
  waitForPass();
  ASSERT_GE(service.requests.size(), 1u);
  EXPECT_EQ(service.requests.at(0).body, "crash log 4");
  EXPECT_DOUBLE_EQ(UserDefaults::standard().real(QLatin1String(kCrashReportLastSeenKey)), since2001(logs.first().date));
}

TEST_F(CrashReportUploadTest, OnlyCrashDiagnosticsAskWithoutACrashLog) {
  upload.consentStep({}, {writeReport(1000, QStringLiteral("unclean_exit")),
                          writeReport(1001, QStringLiteral("metrickit_hang"))});
  EXPECT_EQ(questions, 0);
  EXPECT_EQ(CrashReporter::storedConsent(), CrashReporter::Consent::Unanswered);
  EXPECT_EQ(pending.list().size(), 2);

  answer = false;
  upload.consentStep({}, {writeReport(1002, QStringLiteral("metrickit_crash"))});
  EXPECT_EQ(questions, 1);
}

TEST_F(CrashReportUploadTest, WithdrawingConsentStopsThePassAndDeletesReports) {
  UserDefaults::standard().set(QLatin1String(kShareCrashReportsKey), true);
  // The standard folder is what the switch empties.
  const PendingReports standard = PendingReports::standard();
  QDir().mkpath(standard.dir);
  for (int i = 0; i < 3; ++i) {
    QFile file(standard.dir + QStringLiteral("/%1-unclean_exit-abcd1234.json").arg(4000 + i));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
  }
  upload.startUpload({}, standard.list());
  EXPECT_TRUE(upload.uploadInProgress());
  upload.startUpload({}, standard.list());  // dropped while a pass runs
  upload.setShareCrashReports(false);
  waitForPass();
  EXPECT_LE(service.requests.size(), 1u);
  EXPECT_TRUE(standard.list().isEmpty());
  EXPECT_EQ(CrashReporter::storedConsent(), CrashReporter::Consent::Declined);
}

}  // namespace
}  // namespace brevio
