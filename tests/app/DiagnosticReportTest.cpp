#include "app/CrashReportUpload.h"
#include "app/CrashReporter.h"
#include "app/HangWatchdog.h"
#include "app/MetricKitFields.h"
#include "app/PendingReports.h"
#include "platform/core/AppPaths.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace brevio {
namespace {

using namespace std::chrono_literals;

const QDateTime kEnd(QDate(2026, 3, 2), QTime(9, 30, 15, 750), QTimeZone::utc());

DiagnosticOrigin origin(QByteArray stack = R"({"callStacks":[]})") {
  return {QStringLiteral("1.4.0"), QStringLiteral("140"), QStringLiteral("Debian GNU/Linux 12"), std::move(stack)};
}

QJsonObject parsed(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

MetricKitFields crashFields() {
  DiagnosticPayload payload{kEnd, {CrashDiagnostic{origin(), 1, 0x8badf00dLL, 11, QStringLiteral("Namespace SIGNAL")}}, {}};
  return MetricKitFields::fromPayloads({payload}).first();
}

TEST(MetricKitFields, CrashReportIsCompactWithSortedKeysAndTheStackEmbedded) {
  const std::optional<QByteArray> report = crashFields().reportData();
  ASSERT_TRUE(report);
  EXPECT_EQ(*report,
            R"({"app_version":"1.4.0","build_version":"140","diagnostic":{"callStackTree":{"callStacks":[]},)"
            R"("exceptionCode":2343432205,"exceptionType":1,"signal":11,"terminationReason":"Namespace SIGNAL"},)"
            R"("kind":"metrickit","os_version":"Debian GNU/Linux 12","timestamp":"2026-03-02T09:30:15Z","type":"crash"})");
}

TEST(MetricKitFields, PayloadsGiveCrashesThenHangsInDeliveryOrder) {
  const QDateTime later = kEnd.addSecs(3600);
  const QList<DiagnosticPayload> payloads{
      {kEnd, {CrashDiagnostic{origin(), 1, {}, {}, {}}, CrashDiagnostic{origin(), 2, {}, {}, {}}},
       {HangDiagnostic{origin(), 2.5}}},
      {later, {}, {HangDiagnostic{origin(), 4}}},
  };
  const QList<MetricKitFields> fields = MetricKitFields::fromPayloads(payloads);
  ASSERT_EQ(fields.size(), 4);
  EXPECT_EQ(fields[0].exceptionType, 1);
  EXPECT_EQ(fields[1].exceptionType, 2);
  EXPECT_EQ(fields[2].pendingKind(), QStringLiteral("metrickit_hang"));
  EXPECT_EQ(fields[2].timestamp, kEnd);
  EXPECT_EQ(fields[3].timestamp, later);
  EXPECT_EQ(fields[0].pendingKind(), QStringLiteral("metrickit_crash"));
  EXPECT_FALSE(fields[2].exceptionType || fields[2].signal || fields[2].terminationReason);
  EXPECT_FALSE(fields[0].hangDurationSeconds);
}

struct ReportCase {
  const char* name;
  QByteArray stack;
  std::optional<QString> reason;
  std::optional<double> hang;
  bool hasStack;
  std::optional<QString> keptReason;
};

class MetricKitReportCases : public testing::TestWithParam<ReportCase> {};

TEST_P(MetricKitReportCases, Encodes) {
  const ReportCase& c = GetParam();
  MetricKitFields fields = crashFields();
  fields.callStackTree = c.stack;
  fields.terminationReason = c.reason;
  fields.exceptionCode.reset();
  fields.signal.reset();
  if (c.hang) {
    fields.type = QStringLiteral("hang");
    fields.exceptionType.reset();
    fields.hangDurationSeconds = c.hang;
  }
  const std::optional<QByteArray> bytes = fields.reportData();
  ASSERT_TRUE(bytes);
  EXPECT_LE(bytes->size(), MetricKitFields::kMaxReportBytes);
  const QJsonObject report = parsed(*bytes);
  const QJsonObject diagnostic = report.value(QStringLiteral("diagnostic")).toObject();
  EXPECT_EQ(diagnostic.contains(QStringLiteral("callStackTree")), c.hasStack);
  EXPECT_EQ(report.contains(QStringLiteral("trimmed")), !c.hasStack);
  if (!c.hasStack) {
    EXPECT_EQ(report.value(QStringLiteral("trimmed")), QJsonValue(true));
  }
  EXPECT_FALSE(diagnostic.contains(QStringLiteral("signal")));
  EXPECT_FALSE(diagnostic.contains(QStringLiteral("exceptionCode")));
  EXPECT_EQ(diagnostic.contains(QStringLiteral("exceptionType")), !c.hang);
  if (c.keptReason) {
    EXPECT_EQ(diagnostic.value(QStringLiteral("terminationReason")).toString(), *c.keptReason);
  } else {
    EXPECT_FALSE(diagnostic.contains(QStringLiteral("terminationReason")));
  }
  if (c.hang) {
    EXPECT_EQ(diagnostic.value(QStringLiteral("hangDurationSeconds")).toDouble(), *c.hang);
  }
}

QByteArray hugeStack() {
  return R"({"frames":")" + QByteArray(400'000, 'x') + R"("})";
}

// 499 letters, then an "e" with a combining accent that straddles the cut.
const QString kAccentAtTheCut = QString(499, QLatin1Char('a')) + QStringLiteral("e\u0301") + QString(300, QLatin1Char('b'));

INSTANTIATE_TEST_SUITE_P(
    Cases, MetricKitReportCases,
    testing::Values(
        ReportCase{"small_stack", R"({"callStacks":[1]})", {}, {}, true, {}},
        ReportCase{"large_stack_is_left_out_and_reason_cut", hugeStack(), QString(800, QLatin1Char('r')), {}, false,
                   QString(500, QLatin1Char('r'))},
        ReportCase{"unreadable_stack", "not json", {}, {}, false, {}},
        ReportCase{"empty_stack", "", {}, {}, false, {}},
        ReportCase{"hang", R"({"callStacks":[]})", {}, 2.5, true, {}},
        ReportCase{"accent_is_not_split", "", kAccentAtTheCut, {}, false, kAccentAtTheCut.left(501)}),
    [](const testing::TestParamInfo<ReportCase>& param) { return std::string(param.param.name); });

TEST(MetricKitFields, ReportTooLargeEvenWithoutItsStackIsDropped) {
  MetricKitFields fields = crashFields();
  fields.terminationReason = QString(100, QLatin1Char('r'));
  EXPECT_TRUE(fields.reportData(1000));
  EXPECT_FALSE(fields.reportData(200));
  // The retry without the stack must not carry the stack of the first attempt.
  fields.callStackTree = R"({"callStacks":[")" + QByteArray(2000, 'x') + R"("]})";
  const std::optional<QByteArray> trimmed = fields.reportData(1000);
  ASSERT_TRUE(trimmed);
  EXPECT_FALSE(trimmed->contains("callStackTree"));
}

class RecordDiagnosticsTest : public testing::Test {
 protected:
  void SetUp() override {
    UserDefaults::standard().remove(QLatin1String(kShareCrashReportsKey));
    UserDefaults::standard().remove(QLatin1String(kCrashReportEndpointKey));
    QDir(PendingReports::standard().dir).removeRecursively();
  }
  void TearDown() override { SetUp(); }

  static QStringList kinds() {
    QStringList result;
    for (const QString& file : PendingReports::standard().list()) {
      QFile f(file);
      EXPECT_TRUE(f.open(QIODevice::ReadOnly));
      result.append(parsed(f.readAll()).value(QStringLiteral("type")).toString());
    }
    result.sort();
    return result;
  }

  static DiagnosticPayload payload() {
    return {kEnd, {CrashDiagnostic{origin(), 1, {}, 6, {}}, CrashDiagnostic{origin(), 1, {}, 11, {}}},
            {HangDiagnostic{origin(), 3}}};
  }
};

TEST_F(RecordDiagnosticsTest, WritesOneReportPerDiagnosticWhileUnanswered) {
  CrashReporter::recordDiagnostics({payload()});
  EXPECT_EQ(kinds(), (QStringList{QStringLiteral("crash"), QStringLiteral("crash"), QStringLiteral("hang")}));
  for (const QString& file : PendingReports::standard().list()) EXPECT_TRUE(file.contains(QStringLiteral("-metrickit_")));
}

TEST_F(RecordDiagnosticsTest, DeclinedLeavesThePendingFolderAlone) {
  UserDefaults::standard().set(QLatin1String(kShareCrashReportsKey), false);
  CrashReporter::recordDiagnostics({payload()});
  EXPECT_TRUE(PendingReports::standard().list().isEmpty());
}

TEST_F(RecordDiagnosticsTest, NothingEncodableWritesNoFile) {
  DiagnosticOrigin huge = origin();
  huge.osVersion = QString(400'000, QLatin1Char('o'));
  CrashReporter::recordDiagnostics({{kEnd, {}, {HangDiagnostic{huge, 3}}}});
  EXPECT_TRUE(PendingReports::standard().list().isEmpty());
}

TEST_F(RecordDiagnosticsTest, WithConsentTheReportIsSentRightAway) {
  QTcpServer service;
  ASSERT_TRUE(service.listen(QHostAddress::LocalHost));
  QByteArray received;
  QPointer<QTcpSocket> socket;
  QObject::connect(&service, &QTcpServer::newConnection, &service, [&] {
    socket = service.nextPendingConnection();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [&received, &socket] { received += socket->readAll(); });
  });
  UserDefaults::standard().set(QLatin1String(kShareCrashReportsKey), true);
  UserDefaults::standard().set(QLatin1String(kCrashReportEndpointKey),
                               QStringLiteral("http://127.0.0.1:%1").arg(service.serverPort()));
  CrashReporter::recordDiagnostics({{kEnd, {}, {HangDiagnostic{origin(), 3}}}});
  EXPECT_TRUE(QTest::qWaitFor([&] { return received.contains(R"("kind":"metrickit")"); }, 10000));
  EXPECT_TRUE(received.startsWith("POST /crash"));
  UserDefaults::standard().set(QLatin1String(kShareCrashReportsKey), false);
  service.close();  // a retried request is refused rather than parked again
  if (socket) socket->abort();
  EXPECT_TRUE(QTest::qWaitFor([] { return !CrashReportUpload::shared().uploadInProgress(); }, 10000));
}

// The main thread as the watchdog sees it: each probe is answered `delay` after it was sent.
// Only the first probe stalls; every later one is answered at once.
struct FakeMainThread {
  Milliseconds firstDelay;
  int probes = 0;
  std::vector<std::pair<Milliseconds, std::function<void()>>> queued;
  void probe(std::function<void()> answer) {
    const Milliseconds delay = probes++ == 0 ? firstDelay : 0ms;
    queued.emplace_back(Clock::shared().monotonic() + delay, std::move(answer));
  }
  void deliverDue() {
    const Milliseconds now = Clock::shared().monotonic();
    for (auto it = queued.begin(); it != queued.end();) {
      if (it->first <= now) {
        auto answer = std::move(it->second);
        it = queued.erase(it);
        answer();
      } else {
        ++it;
      }
    }
  }
};

struct StallCase {
  const char* name;
  Milliseconds answerDelay;
  std::optional<double> reported;  // seconds
};

class HangWatchdogStalls : public testing::TestWithParam<StallCase> {};

TEST_P(HangWatchdogStalls, ReportsOnlyStallsFromTheThresholdOn) {
  ScopedVirtualClock clock;
  FakeMainThread main{GetParam().answerDelay};
  int samples = 0;
  std::vector<HangWatchdog::Hang> hangs;
  auto watchdog = std::make_shared<HangWatchdog>(
      [&](std::function<void()> answer) { main.probe(std::move(answer)); },
      [&] {
        ++samples;
        return QByteArray(R"({"callStacks":["main"]})");
      },
      [&](const HangWatchdog::Hang& hang) { hangs.push_back(hang); });
  watchdog->start();
  for (int step = 0; step < 200; ++step) {
    clock->advance(100ms);
    main.deliverDue();
  }
  EXPECT_GT(main.probes, 10);
  const std::optional<double> expected = GetParam().reported;
  ASSERT_EQ(hangs.size(), expected ? 1u : 0u);
  EXPECT_EQ(samples, expected ? 1 : 0) << "the stack is taken once, while the main thread is stuck";
  if (expected) {
    EXPECT_DOUBLE_EQ(hangs.front().durationSeconds, *expected);
    EXPECT_EQ(hangs.front().callStackTree, QByteArray(R"({"callStacks":["main"]})"));
  }
  watchdog->stop();
  EXPECT_EQ(clock->pendingTimerCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HangWatchdogStalls,
                         testing::Values(StallCase{"answers_at_once", 0ms, {}},
                                         StallCase{"short_stall", 1500ms, {}},
                                         StallCase{"at_the_threshold", 2000ms, 2.0},
                                         StallCase{"long_hang", 7300ms, 7.3}),
                         [](const testing::TestParamInfo<StallCase>& param) { return std::string(param.param.name); });

TEST(HangWatchdog, NoNewProbesPileUpWhileTheMainThreadHangs) {
  ScopedVirtualClock clock;
  int probes = 0;
  auto watchdog = std::make_shared<HangWatchdog>([&](std::function<void()>) { ++probes; }, [] { return QByteArray(); },
                                                 [](const HangWatchdog::Hang&) {});
  watchdog->start();
  clock->advance(60s);
  EXPECT_EQ(probes, 1);
}

// The real thing: a watchdog thread, the event loop as the probe, and the
// main thread deliberately blocked.
TEST(HangWatchdog, CatchesARealBlockedMainThreadWithItsStack) {
  HangWatchdog::installStackSampler();
  QMutex mutex;
  std::vector<HangWatchdog::Hang> hangs;
  auto watchdog = std::make_shared<HangWatchdog>(
      &HangWatchdog::askMainThread, &HangWatchdog::sampleMainThreadStack,
      [&](const HangWatchdog::Hang& hang) {
        QMutexLocker lock(&mutex);
        hangs.push_back(hang);
      },
      150ms, 30ms);
  watchdog->startOnOwnThread();
  QTest::qWait(100);
  std::this_thread::sleep_for(700ms);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QMutexLocker lock(&mutex);
        return std::any_of(hangs.begin(), hangs.end(), [](const auto& h) { return h.durationSeconds >= 0.5; });
      },
      10000));
  watchdog->stopAndWait();
  QMutexLocker lock(&mutex);
  const auto hang = std::find_if(hangs.begin(), hangs.end(), [](const auto& h) { return h.durationSeconds >= 0.5; });
  const QJsonObject tree = parsed(hang->callStackTree);
  const QJsonArray stacks = tree.value(QStringLiteral("callStacks")).toArray();
  ASSERT_EQ(stacks.size(), 1);
  QJsonObject frame = stacks.first().toObject().value(QStringLiteral("callStackRootFrames")).toArray().first().toObject();
  QStringList binaries;
  while (!frame.isEmpty()) {
    binaries.append(frame.value(QStringLiteral("binaryName")).toString());
    EXPECT_TRUE(frame.contains(QStringLiteral("offsetIntoBinaryTextSegment")));
    frame = frame.value(QStringLiteral("subFrames")).toArray().first().toObject();
  }
  EXPECT_GT(binaries.size(), 3);
  EXPECT_TRUE(binaries.contains(QStringLiteral("test_app"))) << binaries.join(QLatin1Char(' ')).toStdString();
}

}  // namespace
}  // namespace brevio
