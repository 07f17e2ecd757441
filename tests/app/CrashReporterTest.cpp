#include "app/CrashReporter.h"
#include "app/LaunchMarker.h"
#include "app/PendingReports.h"
#include "app/RunHeartbeat.h"
#include "platform/core/AppPaths.h"
#include "platform/core/FileSafety.h"
#include "platform/core/RunActivity.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <utime.h>

namespace brevio {
namespace {

LaunchMarker marker(qint32 pid, qint64 launchedMs) {
  LaunchMarker m;
  m.pid = pid;
  m.appVersion = QStringLiteral("1.2.3");
  m.buildVersion = QStringLiteral("45");
  m.launchedAt = QDateTime::fromMSecsSinceEpoch(launchedMs, QTimeZone::utc());
  m.systemUptimeAtLaunch = 100;
  return m;
}

qint32 deadPid() {
  QProcess process;
  process.start(QStringLiteral("/bin/true"), QStringList{});
  process.waitForFinished();
  return qint32(process.processId() ? process.processId() : 999999);
}

// Run only as a child process: a live copy of this program for the reap test.
TEST(LaunchMarker, DISABLED_StayAlive) { QThread::sleep(30); }

TEST(LaunchMarker, JsonKeepsOptionalFieldsOutUntilSet) {
  LaunchMarker m = marker(42, 5000);
  const QByteArray json = m.toJson();
  EXPECT_FALSE(json.contains("aliveUptime"));
  EXPECT_FALSE(json.contains("null"));
  EXPECT_EQ(LaunchMarker::fromJson(json), m);
  m.aliveUptime = 110.5;
  m.activities = QStringList{QStringLiteral("onboarding"), QStringLiteral("recording")};
  m.memoryMB = 87;
  m.onboarded = true;
  m.permissions = QStringList{QStringLiteral("microphone")};
  EXPECT_EQ(LaunchMarker::fromJson(m.toJson()), m);
  EXPECT_FALSE(LaunchMarker::fromJson(R"({"pid":1,"appVersion":"x"})").has_value());
  EXPECT_EQ(LaunchMarkerStore{QStringLiteral("/r")}.fileFor(m), QStringLiteral("/r/42-5000.json"));
}

TEST(LaunchMarker, ReapReportsTheNewestDeadRunAndKeepsLiveCopies) {
  const LaunchMarkerStore store{test::makeTempFolder(QStringLiteral("runs"))};
  const qint32 gone = deadPid();
  store.write(marker(gone, 1000));
  store.write(marker(gone, 3000));
  // A live process that is not this application: its pid was reused.
  QProcess stranger;
  stranger.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
  stranger.waitForStarted();
  store.write(marker(qint32(stranger.processId()), 2000));
  // A live copy of this very program: a child of the same executable.
  QProcess sibling;
  sibling.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=*StayAlive")});
  sibling.waitForStarted();
  const LaunchMarker live = marker(qint32(sibling.processId()), 2500);
  store.write(live);
  writeFileAtomically(store.dir + QStringLiteral("/junk.json"), "not a marker");
  writeFileAtomically(store.dir + QStringLiteral("/notes.txt"), "ignored");

  const LaunchMarker current = marker(qint32(::getpid()), 9000);
  const auto dead = store.reap(current);
  sibling.kill();
  sibling.waitForFinished();
  stranger.kill();
  stranger.waitForFinished();

  ASSERT_TRUE(dead.has_value());
  EXPECT_EQ(dead->launchedAt.toMSecsSinceEpoch(), 3000);
  QStringList left = QDir(store.dir).entryList(QDir::Files);
  left.sort();
  const QStringList expected{QString::number(current.pid) + QStringLiteral("-9000.json"),
                             QString::number(live.pid) + QStringLiteral("-2500.json"), QStringLiteral("notes.txt")};
  for (const QString& name : expected) EXPECT_TRUE(left.contains(name)) << name.toStdString();
  EXPECT_EQ(left.size(), expected.size()) << left.join(QLatin1Char(',')).toStdString();
}

TEST(LaunchMarker, HeartbeatTicksFillTheMarkerAndStopRemovesIt) {
  const LaunchMarkerStore store{test::makeTempFolder(QStringLiteral("runs"))};
  activeRunActivities() = {RunActivity::Recording};
  auto heartbeat = std::make_shared<RunHeartbeat>(marker(qint32(::getpid()), 7000), store, &RunSnapshot::capture);
  heartbeat->start();
  heartbeat->strand().drain();
  const auto readBack = [&] {
    QFile file(store.fileFor(heartbeat->marker()));
    return file.open(QIODevice::ReadOnly) ? LaunchMarker::fromJson(file.readAll()) : std::nullopt;
  };
  auto first = readBack();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->aliveUptime.has_value());
  EXPECT_FALSE(first->mainAnsweredUptime.has_value()) << "no snapshot before the first tick";

  QCoreApplication::processEvents();  // the main thread answers
  heartbeat->strand().post([heartbeat] { heartbeat->tick(heartbeat->generation()); });
  heartbeat->strand().drain();
  auto second = readBack();
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->mainAnsweredUptime.has_value());
  EXPECT_EQ(second->activities, QStringList{QStringLiteral("recording")});

  heartbeat->stopAndWait();
  EXPECT_FALSE(QFile::exists(store.fileFor(heartbeat->marker())));
  heartbeat->stopAndWait();  // twice is harmless
  activeRunActivities().clear();
}

TEST(CrashReporter, UncleanExitReportCarriesWhatTheRunWasDoing) {
  LaunchMarker dead = marker(7, QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc()).toMSecsSinceEpoch());
  dead.aliveUptime = 160.9;
  dead.permissions = QStringList{QStringLiteral("microphone")};
  const QDateTime now(QDate(2026, 3, 1), QTime(11, 0), QTimeZone::utc());
  const QByteArray json = CrashReporter::uncleanExitReport(dead, QStringLiteral("Debian 12"), now, {}, 50);
  EXPECT_EQ(json, QByteArray(R"({"alive_s":60,"app_version":"1.2.3","build_version":"45","kind":"unclean_exit",)"
                             R"("launched_at":"2026-03-01T10:00:00Z","os_version":"Debian 12",)"
                             R"("permissions_changed":["microphone"],"permissions_granted":["microphone"],)"
                             R"("rebooted_since":true,"system_uptime_at_launch_s":100})"));
}

class HarvestTest : public testing::Test {
 protected:
  void SetUp() override {
    QDir(CrashReporter::crashLogFolder()).removeRecursively();
    PendingReports::standard().removeAll();
    UserDefaults::standard().remove(QLatin1String(kShareCrashReportsKey));
  }
  static void crashLog(const QString& name, const QByteArray& firstLine, const QDateTime& modified) {
    makeOwnerOnlyFolder(CrashReporter::crashLogFolder());
    const QString path = CrashReporter::crashLogFolder() + QLatin1Char('/') + name;
    writeFileAtomically(path, firstLine + "\nframes...\n");
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    file.setFileTime(modified, QFileDevice::FileModificationTime);
  }
  static QStringList pendingKinds() {
    QStringList kinds;
    for (const QString& file : PendingReports::standard().list()) kinds << QFileInfo(file).fileName().section('-', 1, 1);
    return kinds;
  }
};

TEST_F(HarvestTest, DeadRunBecomesAnUncleanExitUnlessACrashLogCoversIt) {
  const QDateTime launched(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc());
  const LaunchMarker dead = marker(7, launched.toMSecsSinceEpoch());
  const QByteArray own = R"({"bundleID":"in.corvellan.Brevio"})";
  crashLog(QStringLiteral("Tavlin-early.ips"), own, launched.addSecs(-60));
  crashLog(QStringLiteral("Tavlin-foreign.ips"), R"({"bundleID":"com.other"})", launched.addSecs(300));
  CrashReporter::harvest(dead);
  EXPECT_EQ(pendingKinds(), QStringList{QStringLiteral("unclean_exit")});

  PendingReports::standard().removeAll();
  crashLog(QStringLiteral("Brevio-late.ips"), own, launched.addSecs(300));
  CrashReporter::harvest(dead);
  EXPECT_TRUE(pendingKinds().isEmpty()) << "the crash log covers that run";
}

TEST_F(HarvestTest, ConsentStepSeesOnlyNewOwnLogsOldestFirst) {
  const QDateTime base(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());
  const QByteArray own = R"({"bundleID":"in.corvellan.Brevio"})";
  crashLog(QStringLiteral("Tavlin-b.ips"), own, base.addSecs(2));
  crashLog(QStringLiteral("Tavlin-a.ips"), own, base.addSecs(1));
  crashLog(QStringLiteral("Tavlin-seen.ips"), own, base);
  crashLog(QStringLiteral("Tavlin-c.txt"), own, base.addSecs(3));
  const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
  UserDefaults::standard().set(QLatin1String(kCrashReportLastSeenKey), reference.secsTo(base) * 1.0);
  QStringList seen;
  CrashReporter::setConsentStep([&](const QList<CrashReporter::CrashLog>& logs, const QStringList&) {
    for (const auto& log : logs) seen << QFileInfo(log.path).fileName();
  });
  CrashReporter::harvest(std::nullopt);
  CrashReporter::setConsentStep({});
  UserDefaults::standard().remove(QLatin1String(kCrashReportLastSeenKey));
  EXPECT_EQ(seen, (QStringList{QStringLiteral("Tavlin-a.ips"), QStringLiteral("Tavlin-b.ips")}));
}

TEST_F(HarvestTest, PendingReportsKeepTwentyDroppingRefusedThenOldestAndNothingAfterDecline) {
  const PendingReports pending = PendingReports::standard();
  makeOwnerOnlyFolder(pending.dir);
  for (int i = 0; i < 20; ++i)
    writeFileAtomically(pending.dir + QStringLiteral("/%1-unclean_exit-AAAA%2.json").arg(1000 + i).arg(i, 4, 10, QLatin1Char('0')), "{}");
  const QString refused = pending.dir + QStringLiteral("/1010-unclean_exit-AAAA0010.json");
  pending.requeue(refused);
  ASSERT_FALSE(QFile::exists(refused));
  const QString requeued = pending.list().last();
  EXPECT_TRUE(requeued.endsWith(QStringLiteral("-unclean_exit-AAAA0010-r.json"))) << requeued.toStdString();

  pending.write(QStringLiteral("metrickit_hang"), "{}");
  const QStringList files = pending.list();
  EXPECT_EQ(files.size(), 20);
  EXPECT_FALSE(files.contains(requeued)) << "the refused report goes first";
  EXPECT_TRUE(QFile::exists(pending.dir + QStringLiteral("/1000-unclean_exit-AAAA0000.json")));

  UserDefaults::standard().set(QLatin1String(kShareCrashReportsKey), false);
  pending.removeAll();
  pending.write(QStringLiteral("unclean_exit"), "{}");
  EXPECT_TRUE(pending.list().isEmpty());
}

TEST_F(HarvestTest, KilledRunLeavesItsMarkerAndTheNextLaunchReportsIt) {
  QProcess run;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  run.setProcessEnvironment(environment);
  run.start(QStringLiteral(TAVLIN_EXECUTABLE), QStringList{});
  ASSERT_TRUE(run.waitForStarted());
  const QString runs = LaunchMarkerStore::standard().dir;
  const QString expectedPrefix = QString::number(run.processId()) + QLatin1Char('-');
  bool written = false;
  for (int i = 0; i < 100 && !written; ++i) {
    run.waitForFinished(100);
    for (const QString& name : QDir(runs).entryList(QDir::Files)) written = written || name.startsWith(expectedPrefix);
  }
  ASSERT_TRUE(written) << "the run writes its marker at launch";
  ::kill(pid_t(run.processId()), SIGKILL);
  run.waitForFinished();

  const auto dead = LaunchMarkerStore::standard().reap(LaunchMarker::current());
  ASSERT_TRUE(dead.has_value());
  CrashReporter::harvest(dead);
  const QStringList files = PendingReports::standard().list();
  ASSERT_EQ(files.size(), 1);
  QFile report(files.first());
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  const QJsonObject object = QJsonDocument::fromJson(report.readAll()).object();
  EXPECT_EQ(object.value(QStringLiteral("kind")).toString(), QStringLiteral("unclean_exit"));
  EXPECT_FALSE(object.value(QStringLiteral("rebooted_since")).toBool());
}

TEST_F(HarvestTest, CleanQuitLeavesNoMarker) {
  QProcess run;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  run.setProcessEnvironment(environment);
  run.start(QStringLiteral(TAVLIN_EXECUTABLE), QStringList{});
  ASSERT_TRUE(run.waitForStarted());
  const QString prefix = QString::number(run.processId()) + QLatin1Char('-');
  const auto markerExists = [&] {
    for (const QString& name : QDir(LaunchMarkerStore::standard().dir).entryList(QDir::Files))
      if (name.startsWith(prefix)) return true;
    return false;
  };
  for (int i = 0; i < 100 && !markerExists(); ++i) run.waitForFinished(100);
  ASSERT_TRUE(markerExists());
  run.terminate();
  ASSERT_TRUE(run.waitForFinished(15000));
  EXPECT_FALSE(markerExists());
}

}  // namespace
}  // namespace brevio
