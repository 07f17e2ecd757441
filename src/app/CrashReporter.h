#pragma once

#include "app/DiagnosticPayload.h"
#include "app/LaunchMarker.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace brevio {

inline constexpr char kShareCrashReportsKey[] = "shareCrashReports";
inline constexpr char kCrashReportLastSeenKey[] = "crashReportLastSeen";

// Watches this run for crashes and freezes, and turns what earlier runs left
// behind (crash logs, markers of runs that never quit cleanly) into reports
// that wait for the user's consent.
class CrashReporter {
 public:
  enum class Consent { Unanswered, Granted, Declined };

  // First step of every launch that reaches the application.
  static void start(const QStringList& arguments);
  static bool isStarted();
  // On a clean quit: stops the heartbeat and removes this run's marker.
  static void stopForTermination();

  static Consent storedConsent();
  static QStringList grantedPermissions();
  static void setPermissionsProbe(std::function<QStringList()> probe);

  // "crash-logs" in the data folder: written by our fatal-signal handler.
  static QString crashLogFolder();

  struct CrashLog {
    QString path;
    QDateTime date;
  };
  static void harvest(const std::optional<LaunchMarker>& deadRun);
  static std::optional<CrashLog> crashLogEntry(const QString& name, const QString& folder);
  static bool isOwnCrashLog(const QString& path, const QString& bundleId);
  static QByteArray uncleanExitReport(const LaunchMarker& dead, const QString& osVersion, const QDateTime& now,
                                      const QStringList& permissions, double uptime);

  // Any thread: stores each crash and hang diagnostic as a pending report,
  // then asks the main thread for an upload.
  static void recordDiagnostics(const QList<DiagnosticPayload>& payloads);

  // Called by the harvest with the new crash logs and the pending reports;
  // the consent question and the upload hook in here.
  static void setConsentStep(std::function<void(const QList<CrashLog>& newLogs, const QStringList& pending)> step);
};

}  // namespace brevio
