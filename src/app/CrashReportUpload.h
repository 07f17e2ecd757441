#pragma once

#include "app/CrashReporter.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace brevio {

// Base address of the crash-report service ("/crash" is appended). Unset
// means nothing is sent and every report waits.
inline constexpr char kCrashReportEndpointKey[] = "crashReportEndpoint";
// Optional token the service expects; a setting, never logged.
inline constexpr char kCrashReportTokenKey[] = "crashReportToken";

// Asks once whether crash reports may leave the machine and, with consent,
// sends crash logs and pending reports a few per pass. Main thread only.
class CrashReportUpload : public QObject {
  Q_OBJECT

 public:
  static constexpr int kSendsPerPass = 5;
  static constexpr int kCrashLogsPerPass = 3;

  // The question; true when the user chose "Send crash reports".
  using Ask = std::function<bool()>;

  static CrashReportUpload& shared();
  // Hands the consent step to the crash reporter's harvest.
  static void install();

  explicit CrashReportUpload(QObject* parent = nullptr);
  ~CrashReportUpload() override;

  Ask askToShare = &askWithDialog;
  static bool askWithDialog();
  static QString questionTitle();
  static QString questionText();

  // The last step of the harvest: asks when a crash is new, then uploads or declines.
  void consentStep(const QList<CrashReporter::CrashLog>& newLogs, const QStringList& pending);
  // The stored answer; off also deletes every pending report and stops a running pass.
  void setShareCrashReports(bool on);
  void flushPending();
  void startUpload(const QList<CrashReporter::CrashLog>& crashLogs, const QStringList& pending);
  bool uploadInProgress() const { return m_uploadInProgress; }

  QCoro::Task<void> upload(QList<CrashReporter::CrashLog> crashLogs, QStringList pending, double lastSeen);
  // The HTTP status, or nothing when no response came.
  QCoro::Task<std::optional<int>> send(QByteArray body, QString contentType);

  static std::optional<QUrl> endpoint();
  // What a pending report becomes after the server answered `status`.
  static void finish(const QString& file, std::optional<int> status);

 Q_SIGNALS:
  void uploadFinished();

 private:
  void decline(const QList<CrashReporter::CrashLog>& newLogs);
  bool mayContinue(quint64 generation) const;

  std::unique_ptr<QNetworkAccessManager> m_network;
  bool m_uploadInProgress = false;
  // Bumped when consent is withdrawn, so a running pass stops before its next send.
  quint64 m_generation = 0;
};

}  // namespace brevio
