#include "app/CrashReporter.h"

#include "app/CrashReportUpload.h"
#include "app/FatalSignalHandler.h"
#include "app/HangWatchdog.h"
#include "app/LaunchMode.h"
#include "app/MetricKitFields.h"
#include "app/PendingReports.h"
#include "app/RunHeartbeat.h"
#include "platform/core/AppPaths.h"
#include "platform/core/ReferenceDate.h"
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTimeZone>

#include <algorithm>
#include <atomic>

namespace brevio {

std::function<QStringList()>& grantedPermissionsProbe() {
  static std::function<QStringList()> probe;
  return probe;
}

namespace {

std::atomic<bool> g_started{false};

std::function<void(const QList<CrashReporter::CrashLog>&, const QStringList&)>& consentStep() {
  static std::function<void(const QList<CrashReporter::CrashLog>&, const QStringList&)> step;
  return step;
}

bool isCrashLogName(const QString& name) {
  return (name.startsWith(QStringLiteral("Tavlin-")) || name.startsWith(QStringLiteral("Brevio-"))) &&
         name.endsWith(QStringLiteral(".ips"));
}

}  // namespace

QString CrashReporter::crashLogFolder() { return appDataFolder() + QStringLiteral("/crash-logs"); }

void CrashReporter::start(const QStringList& arguments) {
  g_started.store(true);
  if (!HangWatchdog::shared()) HangWatchdog::shared() = HangWatchdog::startForMainThread();
  installFatalSignalHandler(crashLogFolder());
  std::optional<LaunchMarker> deadRun;
  if (!isFlaggedLaunch(arguments)) {
    const LaunchMarker current = LaunchMarker::current();
    const LaunchMarkerStore store = LaunchMarkerStore::standard();
    deadRun = store.reap(current);
    RunHeartbeat::shared() = std::make_shared<RunHeartbeat>(current, store, &RunSnapshot::capture);
    RunHeartbeat::shared()->start();
  }
  harvest(deadRun);
}

bool CrashReporter::isStarted() { return g_started.load(); }

void CrashReporter::stopForTermination() {
  if (HangWatchdog::shared()) {
    HangWatchdog::shared()->stopAndWait();
    HangWatchdog::shared().reset();
  }
  if (RunHeartbeat::shared()) {
    RunHeartbeat::shared()->stopAndWait();
    RunHeartbeat::shared().reset();
  }
  uninstallFatalSignalHandler();
}

CrashReporter::Consent CrashReporter::storedConsent() {
  const UserDefaults& defaults = UserDefaults::standard();
  if (!defaults.hasStoredValue(QLatin1String(kShareCrashReportsKey))) return Consent::Unanswered;
  return defaults.boolean(QLatin1String(kShareCrashReportsKey)) ? Consent::Granted : Consent::Declined;
}

QStringList CrashReporter::grantedPermissions() {
  return grantedPermissionsProbe() ? grantedPermissionsProbe()() : QStringList();
}

void CrashReporter::setPermissionsProbe(std::function<QStringList()> probe) {
  grantedPermissionsProbe() = std::move(probe);
}

void CrashReporter::setConsentStep(std::function<void(const QList<CrashLog>&, const QStringList&)> step) {
  consentStep() = std::move(step);
}

bool CrashReporter::isOwnCrashLog(const QString& path, const QString& bundleId) {
  if (bundleId.isEmpty()) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(8192);
  QByteArray firstLine;
  for (const QByteArray& piece : head.split('\n')) {
    if (!piece.isEmpty()) {
      firstLine = piece;
      break;
    }
  }
  if (firstLine.isEmpty()) return false;
  const QJsonDocument document = QJsonDocument::fromJson(firstLine);
  return document.isObject() && document.object().value(QStringLiteral("bundleID")).toString() == bundleId &&
         document.object().value(QStringLiteral("bundleID")).isString();
}

std::optional<CrashReporter::CrashLog> CrashReporter::crashLogEntry(const QString& name, const QString& folder) {
  const QString path = folder + QLatin1Char('/') + name;
  if (!isOwnCrashLog(path, QString::fromLatin1(kBundleIdentifier))) return std::nullopt;
  const QDateTime modified = QFileInfo(path).lastModified().toUTC();
  if (!modified.isValid()) return std::nullopt;
  return CrashLog{path, modified};
}

QByteArray CrashReporter::uncleanExitReport(const LaunchMarker& dead, const QString& osVersion, const QDateTime& now,
                                            const QStringList& permissions, double uptime) {
  QJsonObject report{
      {QStringLiteral("kind"), QStringLiteral("unclean_exit")},
      {QStringLiteral("app_version"), dead.appVersion},
      {QStringLiteral("build_version"), dead.buildVersion},
      {QStringLiteral("os_version"), osVersion},
      {QStringLiteral("launched_at"), dead.launchedAt.toUTC().toString(Qt::ISODate)},
      {QStringLiteral("system_uptime_at_launch_s"), qint64(dead.systemUptimeAtLaunch)},
      {QStringLiteral("rebooted_since"), dead.launchedAt.msecsTo(now) / 1000.0 > uptime},
  };
  if (dead.aliveUptime) report.insert(QStringLiteral("alive_s"), qint64(*dead.aliveUptime - dead.systemUptimeAtLaunch));
  if (dead.mainAnsweredUptime)
    report.insert(QStringLiteral("main_answered_s"), qint64(*dead.mainAnsweredUptime - dead.systemUptimeAtLaunch));
  if (dead.activities) report.insert(QStringLiteral("activity"), QJsonArray::fromStringList(*dead.activities));
  if (dead.memoryMB) report.insert(QStringLiteral("memory_mb"), *dead.memoryMB);
  if (dead.onboarded) report.insert(QStringLiteral("onboarded"), *dead.onboarded);
  if (dead.permissions) {
    report.insert(QStringLiteral("permissions_granted"), QJsonArray::fromStringList(*dead.permissions));
    QStringList changed;
    for (const QString& p : *dead.permissions)
      if (!permissions.contains(p)) changed.append(p);
    for (const QString& p : permissions)
      if (!dead.permissions->contains(p) && !changed.contains(p)) changed.append(p);
    std::sort(changed.begin(), changed.end());
    report.insert(QStringLiteral("permissions_changed"), QJsonArray::fromStringList(changed));
  }
  // QJsonObject keeps its keys sorted, which the report format asks for.
  return QJsonDocument(report).toJson(QJsonDocument::Compact);
}

void CrashReporter::harvest(const std::optional<LaunchMarker>& deadRun) {
  const QString folder = crashLogFolder();
  const double lastSeen = UserDefaults::standard().real(QLatin1String(kCrashReportLastSeenKey));
  QList<CrashLog> ownLogs;
  for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Unsorted)) {
    if (!isCrashLogName(name)) continue;
    if (auto entry = crashLogEntry(name, folder)) ownLogs.append(*entry);
  }
  QList<CrashLog> newLogs;
  for (const CrashLog& log : ownLogs)
    if (referenceSeconds(log.date) > lastSeen) newLogs.append(log);
  std::stable_sort(newLogs.begin(), newLogs.end(), [](const CrashLog& a, const CrashLog& b) { return a.date < b.date; });

  const PendingReports pending = PendingReports::standard();
  if (deadRun) {
    const bool coveredByCrashLog = std::any_of(ownLogs.begin(), ownLogs.end(),
                                               [&](const CrashLog& log) { return log.date >= deadRun->launchedAt; });
    if (!coveredByCrashLog) {
      const QByteArray report = uncleanExitReport(*deadRun, QSysInfo::prettyProductName(), QDateTime::currentDateTimeUtc(),
                                                  grantedPermissions(), systemUptime());
      if (!report.isEmpty()) {
        QMutexLocker lock(&PendingReports::lock());
        pending.write(QStringLiteral("unclean_exit"), report);
      }
    }
  }
  QStringList pendingFiles;
  {
    QMutexLocker lock(&PendingReports::lock());
    pendingFiles = pending.list();
  }
  if (consentStep()) consentStep()(newLogs, pendingFiles);
}

void CrashReporter::recordDiagnostics(const QList<DiagnosticPayload>& payloads) {
  const PendingReports pending = PendingReports::standard();
  for (const MetricKitFields& fields : MetricKitFields::fromPayloads(payloads)) {
    const std::optional<QByteArray> report = fields.reportData();
    if (!report || report->isEmpty()) continue;
    QMutexLocker lock(&PendingReports::lock());
    pending.write(fields.pendingKind(), *report);
  }
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [] { CrashReportUpload::shared().flushPending(); }, Qt::QueuedConnection);
}

}  // namespace brevio
