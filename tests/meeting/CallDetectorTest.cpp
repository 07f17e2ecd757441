#include "meeting/CallDetector.h"

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/ProcessTree.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

namespace brevio {
namespace {

// A folder laid out like /proc: each process has stat, exe (a link to its
// program, which need not exist) and cgroup.
class FakeProc {
 public:
  FakeProc() : m_root(test::makeTempFolder(QStringLiteral("proc"))) {}

  void add(qint64 pid, qint64 parent, const QString& program, const QString& cgroup = QString()) {
    const QString folder = m_root + QLatin1Char('/') + QString::number(pid);
    QDir().mkpath(folder);
    write(folder + QStringLiteral("/stat"),
          QStringLiteral("%1 (%2) S %3 %1 %1 0 -1").arg(pid).arg(QFileInfo(program).fileName().left(15)).arg(parent));
    QFile::link(program, folder + QStringLiteral("/exe"));
    write(folder + QStringLiteral("/cgroup"), cgroup.isEmpty() ? QStringLiteral("0::/user.slice\n") : cgroup);
  }

  ProcessTree tree() const { return ProcessTree(m_root); }

 private:
  static void write(const QString& path, const QString& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
  }
  QString m_root;
};

CapturingStream stream(qint64 pid, bool running = true, bool monitor = false, QString binary = {}, QString id = {}) {
  CapturingStream s;
  s.pid = pid;
  s.running = running;
  s.fromMonitor = monitor;
  s.processBinary = std::move(binary);
  s.applicationId = std::move(id);
  return s;
}

class CallScanTest : public testing::Test {
 protected:
  void SetUp() override {
    m_proc.add(100, 1, QStringLiteral("/usr/lib/chromium/chromium"));
    m_proc.add(101, 100, QStringLiteral("/usr/lib/chromium/chromium"));  // its audio helper
    m_proc.add(200, 1, QStringLiteral("/usr/bin/parecord"));
    m_proc.add(300, 1, QStringLiteral("/opt/zoom/zoom"));
    m_proc.add(301, 300, QStringLiteral("/usr/bin/pw-record"));
    m_proc.add(500, 1, QStringLiteral("/app/bin/helper"),
               QStringLiteral("0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                              "app-flatpak-com.slack.Slack-1234.scope\n"));
    m_proc.add(600, 1, QStringLiteral("/usr/bin/firefox-esr (deleted)"));
    // A chain below a browser: 611 is 11 levels below it, 612 is 12.
    for (qint64 pid = 601; pid <= 612; ++pid) m_proc.add(pid, pid - 1, QStringLiteral("/usr/bin/sh"));
    m_proc.add(700, 1, QStringLiteral("/usr/bin/tavlin"));
  }

  std::optional<QString> found(const std::vector<CapturingStream>& streams, qint64 ownPid = 700) {
    const auto app = CallDetector::findCallApp(streams, m_proc.tree(), ownPid);
    if (!app) return std::nullopt;
    return app->bundleID;
  }

  FakeProc m_proc;
};

TEST_F(CallScanTest, WalksStreamsToKnownPrograms) {
  struct Case {
    const char* what;
    std::vector<CapturingStream> streams;
    std::optional<QString> expected;
  };
  const std::vector<Case> cases = {
      {"no streams", {}, std::nullopt},
      {"a meeting program records", {stream(300)}, QStringLiteral("Zoom")},
      {"its child records", {stream(301)}, QStringLiteral("Zoom")},
      {"a browser's helper records", {stream(101)}, QStringLiteral("chromium")},
      {"an unknown program records", {stream(200)}, std::nullopt},
      {"a corked stream of a meeting program", {stream(300, false)}, std::nullopt},
      {"a meeting program records the speakers", {stream(300, true, true)}, std::nullopt},
      {"our own stream", {stream(700, true, false, QStringLiteral("zoom"))}, std::nullopt},
      {"the client names a meeting program", {stream(200, true, false, QStringLiteral("zoom"))}, QStringLiteral("Zoom")},
      {"the client gives a sandbox id", {stream(0, true, false, {}, QStringLiteral("com.discordapp.Discord"))},
       QStringLiteral("com.discordapp.Discord")},
      {"the desktop put it in an application scope", {stream(500)}, QStringLiteral("com.slack.Slack")},
      {"a replaced browser program", {stream(600)}, QStringLiteral("firefox")},
      {"eleven levels below a browser", {stream(611)}, QStringLiteral("firefox")},
      {"twelve levels below a browser", {stream(612)}, std::nullopt},
      {"a process that is gone", {stream(999)}, std::nullopt},
      {"the first stream that leads somewhere wins", {stream(200), stream(101), stream(300)},
       QStringLiteral("chromium")},
  };
  for (const Case& c : cases) EXPECT_EQ(found(c.streams), c.expected) << c.what;
}

TEST_F(CallScanTest, NamesTheAppFromItsDesktopEntry) {
  const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
  QDir().mkpath(apps);
  QFile entry(apps + QStringLiteral("/us.zoom.Zoom.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
  entry.write("[Desktop Entry]\nType=Application\nName=Zoom Workplace\nExec=zoom\n");
  entry.close();
  const auto app = CallDetector::findCallApp({stream(300)}, m_proc.tree(), 700);
  entry.remove();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->bundleID, QStringLiteral("us.zoom.Zoom"));  // the entry installed here
  EXPECT_EQ(app->name, QStringLiteral("Zoom Workplace"));
  // Without an entry: the usual id and the program's own name.
  const auto bare = CallDetector::findCallApp({stream(101)}, m_proc.tree(), 700);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->name, QStringLiteral("Chromium"));
}

TEST(CallPrograms, SetsKeepMeetingAppsAndBrowsersApart) {
  EXPECT_TRUE(CallDetector::meetingAppBundleIDs().contains(QStringLiteral("com.slack.Slack")));
  EXPECT_TRUE(CallDetector::browserBundleIDs().contains(QStringLiteral("org.gnome.Epiphany")));
  EXPECT_FALSE(CallDetector::browserBundleIDs().contains(QStringLiteral("com.slack.Slack")));
  EXPECT_FALSE(CallDetector::meetingAppBundleIDs().intersects(CallDetector::browserBundleIDs()));
  EXPECT_EQ(appIdFromCgroup(QStringLiteral("0::/user.slice/app.slice/app-gnome-firefox\\x2desr-4242.scope\n")),
            QStringLiteral("firefox-esr"));
  EXPECT_EQ(appIdFromCgroup(QStringLiteral("0::/user.slice/session-2.scope\n")), QString());
}

// ---- Polling ----

class ScriptedScan {
 public:
  void push(std::optional<CallApp> result) {
    std::scoped_lock lock(m_mutex);
    m_results.push_back(std::move(result));
  }
  std::optional<CallApp> next(qint64 ownPid) {
    std::scoped_lock lock(m_mutex);
    m_ownPid = ownPid;
    ++m_scans;
    if (m_results.empty()) return std::nullopt;
    auto result = m_results.front();
    m_results.pop_front();
    return result;
  }
  int scans() {
    std::scoped_lock lock(m_mutex);
    return m_scans;
  }
  qint64 ownPid() {
    std::scoped_lock lock(m_mutex);
    return m_ownPid;
  }

 private:
  std::mutex m_mutex;
  std::deque<std::optional<CallApp>> m_results;
  int m_scans = 0;
  qint64 m_ownPid = 0;
};

struct Report {
  bool active;
  std::optional<QString> name;
  std::optional<QString> id;
  bool operator==(const Report&) const = default;
};

class CallPollTest : public testing::Test {
 protected:
  CallPollTest() : m_detector([this](qint64 pid) { return m_scan.next(pid); }) {
    Clock::overrideShared(&m_clock);
    m_detector.onChange = [this](bool active, const std::optional<QString>& name, const std::optional<QString>& id) {
      m_reports.push_back({active, name, id});
    };
  }
  ~CallPollTest() override { Clock::overrideShared(nullptr); }

  // One poll through the timer, waited for until its result is applied.
  void pollWith(std::optional<CallApp> result) {
    m_scan.push(std::move(result));
    const int before = m_scan.scans();
    m_clock.advance(CallDetector::kPollInterval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_scan.scans() > before && !m_detector.isScanning(); }, 5000));
  }

  VirtualClock m_clock;
  ScriptedScan m_scan;
  CallDetector m_detector;
  std::vector<Report> m_reports;
};

CallApp app(const char* name, const char* id) {
  return {name ? std::optional(QString::fromUtf8(name)) : std::nullopt, QString::fromUtf8(id)};
}

TEST_F(CallPollTest, StartsOnFirstHitAndEndsAfterTwoEmptyPolls) {
  LogCapture log;
  m_scan.push(app("Zoom", "Zoom"));
  m_detector.start();
  m_detector.start();  // one timer, one immediate poll
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m_detector.isScanning(); }, 5000));
  EXPECT_EQ(m_scan.scans(), 1);
  EXPECT_EQ(m_clock.pendingTimerCount(), 1);
  EXPECT_EQ(m_scan.ownPid(), QCoreApplication::applicationPid());
  ASSERT_EQ(m_reports.size(), 1u);
  EXPECT_EQ(m_reports[0], (Report{true, QStringLiteral("Zoom"), QStringLiteral("Zoom")}));

  pollWith(app("Zoom", "Zoom"));  // the same call again: nothing new
  pollWith(std::nullopt);         // one miss: still active
  EXPECT_EQ(m_reports.size(), 1u);
  EXPECT_TRUE(m_detector.active());
  pollWith(app("Zoom", "Zoom"));  // back: the miss count starts over
  pollWith(std::nullopt);
  EXPECT_TRUE(m_detector.active());
  pollWith(std::nullopt);
  ASSERT_EQ(m_reports.size(), 2u);
  EXPECT_EQ(m_reports[1], (Report{false, std::nullopt, std::nullopt}));
  EXPECT_FALSE(m_detector.appName());
  pollWith(std::nullopt);  // already inactive: nothing more
  EXPECT_EQ(m_reports.size(), 2u);

  EXPECT_EQ(log.lines().filter(QStringLiteral("CallDetector Call capture started: Zoom")).size(), 1);
  EXPECT_EQ(log.lines().filter(QStringLiteral("CallDetector Call capture ended (was Zoom)")).size(), 1);
}

TEST_F(CallPollTest, AnotherAppWhileActiveIsReportedAtOnce) {
  LogCapture log;
  m_detector.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m_detector.isScanning(); }, 5000));
  EXPECT_TRUE(m_reports.empty());  // nothing found, nothing to say
  pollWith(app("Slack", "slack"));
  pollWith(app(nullptr, "chromium"));
  ASSERT_EQ(m_reports.size(), 2u);
  EXPECT_EQ(m_reports[1], (Report{true, std::nullopt, QStringLiteral("chromium")}));
  EXPECT_TRUE(log.contains(QStringLiteral("Call capture started: ?")));
  EXPECT_FALSE(log.contains(QStringLiteral("Call capture ended")));
}

TEST_F(CallPollTest, APollWhileScanningIsDropped) {
  std::mutex gate;
  std::unique_lock held(gate);
  int scans = 0;
  CallDetector slow([&](qint64) {
    std::scoped_lock wait(gate);
    ++scans;
    return std::optional(app("Zoom", "Zoom"));
  });
  slow.poll();
  slow.poll();
  EXPECT_TRUE(slow.isScanning());
  held.unlock();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !slow.isScanning(); }, 5000));
  EXPECT_EQ(scans, 1);
  EXPECT_TRUE(slow.active());
}

}  // namespace
}  // namespace brevio
