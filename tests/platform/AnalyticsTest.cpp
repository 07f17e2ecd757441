#include "platform/core/Analytics.h"
#include "platform/core/Clock.h"
#include "platform/core/ThreadContext.h"
#include "platform/core/UserDefaults.h"
#include "support/OutsideRefused.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QRegularExpression>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimeZone>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace brevio {
namespace {

using namespace std::chrono_literals;

// A loopback relay on its own thread, so it keeps answering while the main
// thread is blocked in the quit flush. It answers every POST with `status`,
// or holds the connection open while `holding` is set.
class LoopbackRelay {
 public:
  struct Request {
    QByteArray method;
    QByteArray path;
    QByteArray contentType;
    QByteArray body;
  };

  LoopbackRelay() {
    m_server = new QTcpServer();
    m_server->moveToThread(&m_thread);
    m_thread.start();
    runOn(m_server, [this] { listen(); });
  }

  ~LoopbackRelay() {
    runOn(m_server, [this] { delete m_server; });
    m_thread.quit();
    m_thread.wait();
  }

  QString base() const { return QStringLiteral("http://127.0.0.1:%1/relay/").arg(m_port); }

  std::vector<Request> received() {
    QMutexLocker lock(&m_mutex);
    return m_requests;
  }

  bool waitFor(size_t count) {
    return QTest::qWaitFor([&] { return received().size() >= count; }, 10000);
  }

  std::atomic<int> status{200};
  std::atomic<bool> holding{false};

 private:
  void listen() {
    m_server->listen(QHostAddress::LocalHost);
    m_port = m_server->serverPort();
    QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
      while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] { read(socket, *buffer); });
      }
    });
  }

  void read(QTcpSocket* socket, QByteArray& buffer) {
    buffer.append(socket->readAll());
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    Request request;
    qsizetype length = 0;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (const QByteArray& line : lines) {
      const qsizetype colon = line.indexOf(':');
      if (colon < 0) continue;
      const QByteArray name = line.left(colon).trimmed().toLower();
      const QByteArray value = line.mid(colon + 1).trimmed();
      if (name == "content-length") length = value.toLongLong();
      if (name == "content-type") request.contentType = value;
    }
    if (buffer.size() < end + 4 + length) return;
    request.body = buffer.mid(end + 4, length);
    buffer.clear();
    {
      QMutexLocker lock(&m_mutex);
      m_requests.push_back(request);
    }
    if (holding) return;
    socket->write("HTTP/1.1 " + QByteArray::number(status.load()) +
                  " Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
  }

  QThread m_thread;
  QTcpServer* m_server = nullptr;
  quint16 m_port = 0;
  QMutex m_mutex;
  std::vector<Request> m_requests;
};

struct Batch {
  QJsonObject object;
  QStringList events;  // "name" or "name=label"

  explicit Batch(const QByteArray& body) : object(QJsonDocument::fromJson(body).object()) {
    for (const QJsonValue& value : object.value(QStringLiteral("events")).toArray()) {
      const QJsonObject record = value.toObject();
      QString text = record.value(QStringLiteral("n")).toString();
      if (record.contains(QStringLiteral("p"))) text += QLatin1Char('=') + record.value(QStringLiteral("p")).toString();
      events.append(text);
    }
  }
};

QStringList describe(const QList<Analytics::Event>& events) {
  QStringList texts;
  for (const Analytics::Event& event : events)
    texts.append(event.label.isEmpty() ? event.name : event.name + QLatin1Char('=') + event.label);
  return texts;
}

class AnalyticsTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* key : {kShareUsageStatsKey, kAnalyticsInstallIdKey, kAnalyticsFirstLaunchKey,
                            kAnalyticsLastHeartbeatKey, kAnalyticsLastDictationDayKey, kAnalyticsLastMeetingBucketKey})
      defaults().remove(QLatin1String(key));
    defaults().set(QLatin1String(kAnalyticsRelayEndpointKey), relay.base());
    Analytics::resetState();
    Analytics::setLaunchArguments({QStringLiteral("/usr/bin/tavlin")});
  }

  void TearDown() override { Analytics::resetState(); }

  static UserDefaults& defaults() { return UserDefaults::standard(); }
  QStringList queued() { return describe(Analytics::queuedEvents()); }
  static void trackNumbered(int count) {
    for (int i = 0; i < count; ++i) Analytics::track(QStringLiteral("e%1").arg(i));
  }

  ScopedVirtualClock clock;
  LoopbackRelay relay;
};

TEST_F(AnalyticsTest, SharingSwitchAndFlaggedLaunchesDecideWhetherEventsQueue) {
  struct Case {
    const char* name;
    std::optional<bool> share;
    QStringList arguments;
    bool queues;
  };
  const QString program = QStringLiteral("/usr/bin/tavlin");
  const std::vector<Case> cases = {
      {"sharing never set", std::nullopt, {program}, true},
      {"sharing on", true, {program}, true},
      {"sharing off", false, {program}, false},
      {"a plain argument", std::nullopt, {program, QStringLiteral("tavlin:team/x")}, true},
      {"a flag", std::nullopt, {program, QStringLiteral("--repro")}, false},
      {"a flag behind another argument", std::nullopt, {program, QStringLiteral("x"), QStringLiteral("--y")}, false},
      {"a single dash", std::nullopt, {program, QStringLiteral("-v")}, true},
      {"the program path itself", std::nullopt, {QStringLiteral("--odd-program-name")}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Analytics::resetState();
    if (c.share)
      defaults().set(QLatin1String(kShareUsageStatsKey), *c.share);
    else
      defaults().remove(QLatin1String(kShareUsageStatsKey));
    Analytics::setLaunchArguments(c.arguments);
    Analytics::track(QStringLiteral("opened"), QStringLiteral("menu"));
    EXPECT_EQ(Analytics::queuedEvents().size(), c.queues ? 1 : 0);
  }
}

TEST_F(AnalyticsTest, FirstBatchReachesTheRelayFiveSecondsAfterTheFirstEvent) {
  Analytics::track(QStringLiteral("heartbeat"));
  Analytics::track(QStringLiteral("channel"), QStringLiteral("stable"));
  clock->advance(4900ms);
  EXPECT_TRUE(relay.received().empty());
  clock->advance(100ms);
  ASSERT_TRUE(relay.waitFor(1));

  const LoopbackRelay::Request request = relay.received().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/relay/e");
  EXPECT_EQ(request.contentType, "application/json");
  const Batch batch(request.body);
  EXPECT_EQ(batch.events, (QStringList{"heartbeat", "channel=stable"}));
  // An empty label leaves the key out rather than sending "".
  EXPECT_FALSE(batch.object.value(QStringLiteral("events")).toArray().at(0).toObject().contains(QStringLiteral("p")));
  const QString id = batch.object.value(QStringLiteral("id")).toString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$")).match(id).hasMatch())
      << id.toStdString();
  EXPECT_EQ(id, Analytics::installId());
  EXPECT_FALSE(batch.object.value(QStringLiteral("ver")).toString().isEmpty());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+$"))
                  .match(batch.object.value(QStringLiteral("os")).toString())
                  .hasMatch());
  EXPECT_TRUE(Analytics::queuedEvents().isEmpty());
}

TEST_F(AnalyticsTest, ThirtyEventsLeaveAsTwentyFiveThenFiveAMinuteLater) {
  trackNumbered(30);
  clock->advance(5s);
  ASSERT_TRUE(relay.waitFor(1));
  EXPECT_EQ(Batch(relay.received().at(0).body).events.size(), 25);
  EXPECT_EQ(Batch(relay.received().at(0).body).events.first(), QStringLiteral("e0"));

  clock->advance(59s);
  QCoreApplication::processEvents();
  EXPECT_EQ(relay.received().size(), 1u);
  clock->advance(1s);
  ASSERT_TRUE(relay.waitFor(2));
  EXPECT_EQ(Batch(relay.received().at(1).body).events,
            (QStringList{"e25", "e26", "e27", "e28", "e29"}));
}

TEST_F(AnalyticsTest, LaterEventsWaitAMinuteAfterThePreviousBatch) {
  Analytics::track(QStringLiteral("a"));
  clock->advance(5s);
  ASSERT_TRUE(relay.waitFor(1));
  clock->advance(20s);
  Analytics::track(QStringLiteral("b"));
  clock->advance(39s);
  EXPECT_EQ(relay.received().size(), 1u);
  clock->advance(1s);
  ASSERT_TRUE(relay.waitFor(2));
  // Long after a batch the next one waits only the first 5 s.
  clock->advance(10min);
  Analytics::track(QStringLiteral("c"));
  clock->advance(5s);
  ASSERT_TRUE(relay.waitFor(3));
}

TEST_F(AnalyticsTest, RefusedBatchIsNeverSentAgain) {
  relay.status = 500;
  Analytics::track(QStringLiteral("lost"));
  clock->advance(5s);
  ASSERT_TRUE(relay.waitFor(1));
  relay.status = 200;
  Analytics::track(QStringLiteral("next"));
  clock->advance(60s);
  ASSERT_TRUE(relay.waitFor(2));
  EXPECT_EQ(Batch(relay.received().at(1).body).events, QStringList{"next"});
}

TEST_F(AnalyticsTest, WithoutARelayAddressBatchesLeaveTheQueueUnsent) {
  // Every request, to whatever host, goes through the loopback relay as a
  // proxy: a batch sent anywhere would show up there.
  QNetworkProxy::setApplicationProxy(
      QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(QUrl(relay.base()).port())));
  for (const QString& address : {QString(), QStringLiteral("ftp://relay.invalid"), QStringLiteral("not a url")}) {
    SCOPED_TRACE(address.toStdString());
    Analytics::resetState();
    defaults().set(QLatin1String(kAnalyticsRelayEndpointKey), address);
    Analytics::setLaunchArguments({QStringLiteral("/usr/bin/tavlin")});
    Analytics::track(QStringLiteral("a"));
    clock->advance(5s);
    EXPECT_TRUE(Analytics::queuedEvents().isEmpty());
  }
  // The quit flush returns once every request sent has had its answer, and
  // the relay records a request before it answers: anything sent is there.
  Analytics::flushAtQuit(3600);
  EXPECT_TRUE(relay.received().empty());

  // The same road carries a batch once an address is set.
  Analytics::resetState();
  defaults().set(QLatin1String(kAnalyticsRelayEndpointKey), QStringLiteral("http://relay.invalid/"));
  Analytics::setLaunchArguments({QStringLiteral("/usr/bin/tavlin")});
  Analytics::track(QStringLiteral("b"));
  clock->advance(5s);
  const bool arrived = relay.waitFor(1);
  // Back to the refusal every test runs under: no proxy at all would let
  // the rest of the process reach hosts outside this machine.
  test::refuseHostsOutsideThisMachine();
  ASSERT_TRUE(arrived);
  EXPECT_EQ(relay.received().at(0).path, "http://relay.invalid/e");
}

TEST_F(AnalyticsTest, TurningSharingOffDropsThePendingSendAndTheQuitDoesNotWait) {
  relay.holding = true;
  Analytics::track(QStringLiteral("a"));
  Analytics::trackPanel(QStringLiteral("panel_tab_selected"), QStringLiteral("notes"));
  Analytics::setEnabled(false);
  EXPECT_TRUE(Analytics::queuedEvents().isEmpty());
  EXPECT_EQ(clock->pendingTimerCount(), 0);

  // Far longer than any test may take: it returns only because nothing is
  // left to wait for.
  Analytics::flushAtQuit(3600);
  EXPECT_TRUE(relay.received().empty());

  // Back on, the queue starts empty: the dropped tally does not come back.
  Analytics::setEnabled(true);
  Analytics::flushPanelTallies();
  EXPECT_TRUE(Analytics::queuedEvents().isEmpty());
}

TEST_F(AnalyticsTest, QuitStartsEveryBatchAtOnceAndWaitsForTheAnswers) {
  trackNumbered(60);
  // A generous wait for a loaded machine; it ends as soon as all three are answered.
  Analytics::flushAtQuit(20);
  const std::vector<LoopbackRelay::Request> requests = relay.received();
  ASSERT_EQ(requests.size(), 3u);
  QList<qsizetype> sizes;
  for (const LoopbackRelay::Request& request : requests) sizes.append(Batch(request.body).events.size());
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (QList<qsizetype>{10, 25, 25}));
  EXPECT_TRUE(Analytics::queuedEvents().isEmpty());
  EXPECT_EQ(clock->pendingTimerCount(), 0);
}

TEST_F(AnalyticsTest, QuitGivesUpWaitingAfterItsWait) {
  relay.holding = true;
  trackNumbered(3);
  Analytics::trackPanel(QStringLiteral("panel_note_added"));
  // Returning at all while the relay holds every answer is the giving up.
  QElapsedTimer elapsed;
  elapsed.start();
  Analytics::flushAtQuit(0.3);
  EXPECT_GE(elapsed.elapsed(), 250);
  ASSERT_TRUE(relay.waitFor(1));
  // The tallies went out with the quit batch.
  EXPECT_EQ(Batch(relay.received().front().body).events, (QStringList{"e0", "e1", "e2", "panel_note_added=1"}));
}

TEST_F(AnalyticsTest, TalliesLeaveAsBucketedCountsInNameAndLabelOrder) {
  const auto count = [](const QString& name, const QString& label, int times) {
    for (int i = 0; i < times; ++i) Analytics::trackPanel(name, label);
  };
  count(QStringLiteral("panel_tab_selected"), QStringLiteral("transcript"), 6);
  count(QStringLiteral("panel_tab_selected"), QStringLiteral("notes"), 3);
  count(QStringLiteral("panel_note_added"), QString(), 1);
  count(QStringLiteral("panel_tab_selected"), QStringLiteral("ask"), 21);
  count(QStringLiteral("panel_tab_selected"), QStringLiteral("zoom"), 20);
  count(QStringLiteral("panel_tab_selected"), QStringLiteral("chat"), 5);
  count(QStringLiteral("panel_tab_selected"), QStringLiteral("bold"), 2);
  EXPECT_TRUE(Analytics::queuedEvents().isEmpty());

  Analytics::flushPanelTallies();
  EXPECT_EQ(queued(), (QStringList{"panel_note_added=1", "panel_tab_selected=ask/21+", "panel_tab_selected=bold/2-5",
                                   "panel_tab_selected=chat/2-5", "panel_tab_selected=notes/2-5",
                                   "panel_tab_selected=transcript/6-20", "panel_tab_selected=zoom/6-20"}));
  // A flush empties the tallies: counting starts again from zero.
  Analytics::flushPanelTallies();
  EXPECT_EQ(queued().size(), 7);
  count(QStringLiteral("panel_tab_selected"), QStringLiteral("notes"), 1);
  Analytics::flushPanelTallies();
  EXPECT_EQ(queued().last(), QStringLiteral("panel_tab_selected=notes/1"));
}

TEST_F(AnalyticsTest, FlaggedLaunchCountsTalliesButSendsAndKeepsNothing) {
  Analytics::setLaunchArguments({QStringLiteral("/usr/bin/tavlin"), QStringLiteral("--repro")});
  Analytics::trackPanel(QStringLiteral("panel_note_added"));
  Analytics::flushPanelTallies();
  EXPECT_TRUE(Analytics::queuedEvents().isEmpty());
  Analytics::setLaunchArguments({QStringLiteral("/usr/bin/tavlin")});
  Analytics::flushPanelTallies();
  EXPECT_TRUE(Analytics::queuedEvents().isEmpty());
}

TEST_F(AnalyticsTest, HeartbeatOncePerUtcDay) {
  clock->setNow(QDateTime(QDate(2026, 3, 2), QTime(23, 59, 58), QTimeZone::utc()));
  Analytics::heartbeat();
  EXPECT_EQ(queued(), (QStringList{"heartbeat", "install_age=d0"}));
  Analytics::heartbeat();
  EXPECT_EQ(queued().size(), 2);
  EXPECT_EQ(defaults().string(QLatin1String(kAnalyticsLastHeartbeatKey)), QStringLiteral("2026-03-02"));

  clock->advance(3s);  // past UTC midnight, before the first batch leaves
  Analytics::heartbeat();
  EXPECT_EQ(queued().mid(2), (QStringList{"heartbeat", "install_age=d0"}));
}

TEST_F(AnalyticsTest, HeartbeatDayIsRememberedEvenWhileSharingIsOff) {
  Analytics::setEnabled(false);
  Analytics::heartbeat();
  Analytics::setEnabled(true);
  Analytics::heartbeat();
  EXPECT_TRUE(Analytics::queuedEvents().isEmpty());
}

TEST_F(AnalyticsTest, InstallAgeCountsWholeDaysSinceTheFirstLaunch) {
  const std::vector<std::pair<double, QString>> cases = {
      {-2, "d0"},  {0, "d0"},      {0.9, "d0"},     {1, "d1-3"},     {3.99, "d1-3"}, {4, "d4-7"},
      {7.5, "d4-7"}, {8, "d8-30"}, {30, "d8-30"}, {30.9, "d8-30"}, {31, "d30+"},  {400, "d30+"},
  };
  for (const auto& [days, label] : cases) {
    SCOPED_TRACE(days);
    defaults().set(QLatin1String(kAnalyticsFirstLaunchKey),
                   clock->now().addMSecs(-static_cast<qint64>(days * 86400 * 1000)));
    EXPECT_EQ(Analytics::installAgeBucket(), label);
  }
}

TEST_F(AnalyticsTest, FirstLaunchAndInstallIdAreWrittenOnce) {
  defaults().set(QLatin1String(kAnalyticsFirstLaunchKey), QStringLiteral("not a date"));
  const QDateTime first = Analytics::firstLaunchDate();
  EXPECT_EQ(first, clock->now());
  clock->advance(48h);
  EXPECT_EQ(Analytics::firstLaunchDate(), first);
  EXPECT_EQ(Analytics::installAgeBucket(), QStringLiteral("d1-3"));

  const QString id = Analytics::installId();
  EXPECT_EQ(id.size(), 36);
  EXPECT_EQ(id, id.toLower());
  EXPECT_EQ(Analytics::installId(), id);
  EXPECT_EQ(defaults().string(QLatin1String(kAnalyticsInstallIdKey)), id);
}

TEST_F(AnalyticsTest, MeetingCountIsSentWhenItsLabelChanges) {
  for (const qint64 count : {0, -3, 1, 2, 2, 7, 9, 12, 40}) Analytics::trackMeetingNth(count);
  EXPECT_EQ(queued(), (QStringList{"meeting_nth=1", "meeting_nth=2", "meeting_nth=6-10", "meeting_nth=11+"}));
}

TEST_F(AnalyticsTest, DictationUseOncePerDayWithItsLanguage) {
  const std::vector<std::pair<std::optional<QString>, QString>> cases = {
      {QStringLiteral("EN-US"), "en"}, {QStringLiteral("de"), "de"},       {QStringLiteral("pt_BR"), "pt"},
      {QStringLiteral("e"), "unknown"}, {QString(), "unknown"},             {std::nullopt, "unknown"},
  };
  for (const auto& [language, label] : cases) {
    SCOPED_TRACE(label.toStdString());
    Analytics::resetState();
    Analytics::setLaunchArguments({QStringLiteral("/usr/bin/tavlin")});
    defaults().remove(QLatin1String(kAnalyticsLastDictationDayKey));
    Analytics::trackDictationUsed(language);
    Analytics::trackDictationUsed(QStringLiteral("fr"));
    EXPECT_EQ(queued(), QStringList{"dictation_used=" + label});
  }
  clock->advance(24h);
  Analytics::trackDictationUsed(QStringLiteral("fr"));
  EXPECT_EQ(queued().last(), QStringLiteral("dictation_used=fr"));
}

TEST_F(AnalyticsTest, EventsFromOtherThreadsAreRecordedOnTheMainThread) {
  std::thread worker([] {
    Analytics::trackParakeetLoadFailed(QStringLiteral("load_failed"));
    Analytics::trackEngineFallback(QStringLiteral("not_installed"));
    Analytics::track(QStringLiteral("final_pass"), QStringLiteral("done"));
    Analytics::trackPanel(QStringLiteral("panel_tab_selected"), QStringLiteral("notes"));
  });
  worker.join();
  EXPECT_TRUE(Analytics::queuedEvents().isEmpty());
  QCoreApplication::processEvents();
  EXPECT_EQ(queued(), (QStringList{"parakeet_load_failed=load_failed", "engine_fallback=not_installed",
                                   "final_pass=done"}));
  Analytics::flushPanelTallies();
  EXPECT_EQ(queued().last(), QStringLiteral("panel_tab_selected=notes/1"));
}

TEST(AnalyticsLabels, Buckets) {
  EXPECT_EQ(Analytics::sourceBucket(std::nullopt, false), "live");
  EXPECT_EQ(Analytics::sourceBucket(QStringLiteral("/recovery/a"), false), "recovered");
  EXPECT_EQ(Analytics::sourceBucket(QStringLiteral("/recovery/a"), true), "import");

  const std::vector<std::tuple<QString, double, QString>> imports = {
      {"M4A", 0, "m4a/<5min/x"},          {"flac", 299.9, "flac/<5min/x"},    {"mov", 300, "mov/5-15min/x"},
      {"aif", 899.9, "aif/5-15min/x"},    {"wav", 900, "wav/15-30min/x"},     {"mp3", 1800, "mp3/30-60min/x"},
      {"caf", 3599, "caf/30-60min/x"},    {"mp4", 3600, "mp4/>60min/x"},      {"ogg", 10, "other/<5min/x"},
      {"", 10, "other/<5min/x"},
  };
  for (const auto& [extension, seconds, label] : imports)
    EXPECT_EQ(Analytics::importBucket(extension, QStringLiteral("x"), seconds), label) << extension.toStdString();

  EXPECT_EQ(Analytics::engineMigrationBucket(false, QStringLiteral("mac_language")), "parakeet/none");
  EXPECT_EQ(Analytics::engineMigrationBucket(true, QStringLiteral("dictation_language")), "whisper/dictation_language");
  EXPECT_EQ(Analytics::engineMigrationBucket(true, QStringLiteral("meeting_history")), "whisper/meeting_history");
  EXPECT_EQ(Analytics::engineMigrationBucket(true, QStringLiteral("Meeting_History")), "whisper/other");
  EXPECT_EQ(Analytics::engineMigrationBucket(true, std::nullopt), "whisper/other");

  EXPECT_EQ(Analytics::channelForFeed(QStringLiteral("https://example.org/appcast-beta.xml")), "beta");
  EXPECT_EQ(Analytics::channelForFeed(QStringLiteral("https://example.org/appcast.xml")), "stable");
  EXPECT_EQ(Analytics::channelForFeed(std::nullopt), "stable");
}

TEST(AnalyticsLabels, ChannelFollowsTheUpdateFeed) {
  EXPECT_EQ(Analytics::channel(), "stable");
  Analytics::setUpdateFeedSource([] { return std::optional<QString>(QStringLiteral("https://x/appcast-beta.xml")); });
  EXPECT_EQ(Analytics::channel(), "beta");
  Analytics::resetState();
  EXPECT_EQ(Analytics::channel(), "stable");
}

}  // namespace
}  // namespace brevio
