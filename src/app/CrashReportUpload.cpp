#include "app/CrashReportUpload.h"

#include "app/PendingReports.h"
#include "platform/core/ReferenceDate.h"
#include "platform/core/UserDefaults.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageBox>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QTimeZone>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>

namespace brevio {

namespace {

constexpr int kTimeoutMs = 60000;

std::optional<QByteArray> readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

bool isCrashDiagnostic(const QString& path) {
  return QFileInfo(path).fileName().contains(QStringLiteral("-metrickit_crash-"));
}

// The token is a credential: it travels only encrypted, or to this machine.
bool mayCarryToken(const QUrl& url) {
  if (url.scheme() == QStringLiteral("https")) return true;
  const QString host = url.host();
  return host == QStringLiteral("localhost") || QHostAddress(host).isLoopback();
}

}  // namespace

CrashReportUpload& CrashReportUpload::shared() {
  static CrashReportUpload* instance = new CrashReportUpload();
  return *instance;
}

void CrashReportUpload::install() {
  CrashReporter::setConsentStep([](const QList<CrashReporter::CrashLog>& newLogs, const QStringList& pending) {
    shared().consentStep(newLogs, pending);
  });
}

CrashReportUpload::CrashReportUpload(QObject* parent)
    : QObject(parent), m_network(std::make_unique<QNetworkAccessManager>()) {}

CrashReportUpload::~CrashReportUpload() = default;

QString CrashReportUpload::questionTitle() { return QStringLiteral("Tavlin crashed recently"); }

QString CrashReportUpload::questionText() {
  return QStringLiteral(
      "Send crash reports to the developer so this gets fixed? A report is the crash log Tavlin writes when it "
      "crashes: stack traces and the file paths involved, which can include a note's filename (a meeting's date "
      "and title). Never audio, transcripts, or the contents of your notes. It also sends short reports when Tavlin "
      "froze or quit unexpectedly: app and system version, when and how long it ran, whether it was recording, "
      "dictating or still being set up, its memory use, any change in microphone or screen recording access, and "
      "for a freeze how long it lasted and the code location involved. You can change this anytime in Settings.");
}

bool CrashReportUpload::askWithDialog() {
  QMessageBox box;
  box.setIcon(QMessageBox::Warning);
  box.setText(questionTitle());
  box.setInformativeText(questionText());
  QPushButton* send = box.addButton(QStringLiteral("Send crash reports"), QMessageBox::AcceptRole);
  box.addButton(QStringLiteral("Don't send"), QMessageBox::RejectRole);
  box.setDefaultButton(send);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.activateWindow();
  box.raise();
  box.exec();
  return box.clickedButton() == send;
}

void CrashReportUpload::consentStep(const QList<CrashReporter::CrashLog>& newLogs, const QStringList& pending) {
  const CrashReporter::Consent consent = CrashReporter::storedConsent();
  const bool questionDue = !newLogs.isEmpty() || std::any_of(pending.begin(), pending.end(), isCrashDiagnostic);
  if (questionDue) {
    switch (consent) {
      case CrashReporter::Consent::Unanswered: {
        const bool answer = askToShare && askToShare();
        setShareCrashReports(answer);
        if (answer)
          startUpload(newLogs, pending);
        else
          decline(newLogs);
        return;
      }
      case CrashReporter::Consent::Granted:
        startUpload(newLogs, pending);
        return;
      case CrashReporter::Consent::Declined:
        decline(newLogs);
        return;
    }
  }
  if (pending.isEmpty()) return;
  // Unclean exits and freezes alone never ask: they wait for an answer.
  if (consent == CrashReporter::Consent::Granted) startUpload({}, pending);
  if (consent == CrashReporter::Consent::Declined) decline(newLogs);
}

void CrashReportUpload::decline(const QList<CrashReporter::CrashLog>& newLogs) {
  if (!newLogs.isEmpty()) {
    QDateTime latest = newLogs.first().date;
    for (const CrashReporter::CrashLog& log : newLogs) latest = std::max(latest, log.date);
    UserDefaults::standard().set(QLatin1String(kCrashReportLastSeenKey), referenceSeconds(latest));
  }
  QMutexLocker lock(&PendingReports::lock());
  PendingReports::standard().removeAll();
}

void CrashReportUpload::setShareCrashReports(bool on) {
  {
    QMutexLocker lock(&PendingReports::lock());
    UserDefaults::standard().set(QLatin1String(kShareCrashReportsKey), on);
    if (!on) PendingReports::standard().removeAll();
  }
  if (on) {
    QMetaObject::invokeMethod(this, &CrashReportUpload::flushPending, Qt::QueuedConnection);
  } else {
    ++m_generation;
  }
}

void CrashReportUpload::flushPending() {
  if (CrashReporter::storedConsent() != CrashReporter::Consent::Granted) return;
  QStringList pending;
  {
    QMutexLocker lock(&PendingReports::lock());
    pending = PendingReports::standard().list();
  }
  startUpload({}, pending);
}

void CrashReportUpload::startUpload(const QList<CrashReporter::CrashLog>& crashLogs, const QStringList& pending) {
  // One pass at a time; a request during a pass is dropped, the next pass finds what is left.
  if (m_uploadInProgress) return;
  m_uploadInProgress = true;
  const double lastSeen = UserDefaults::standard().real(QLatin1String(kCrashReportLastSeenKey));
  QCoro::connect(upload(crashLogs, pending, lastSeen), this, [] {});
}

bool CrashReportUpload::mayContinue(quint64 generation) const {
  return generation == m_generation && CrashReporter::storedConsent() == CrashReporter::Consent::Granted;
}

QCoro::Task<void> CrashReportUpload::upload(QList<CrashReporter::CrashLog> crashLogs, QStringList pending,
                                            double lastSeen) {
  QPointer<CrashReportUpload> self(this);
  const quint64 generation = m_generation;
  m_uploadInProgress = true;
  const QList<CrashReporter::CrashLog> window = crashLogs.mid(std::max<qsizetype>(0, crashLogs.size() - kCrashLogsPerPass));
  const qsizetype reportBudget = kSendsPerPass - window.size();
  bool stopped = false;

  double maxSeen = lastSeen;
  for (const CrashReporter::CrashLog& log : window) {
    const std::optional<QByteArray> bytes = readFile(log.path);
    if (!bytes) continue;
    if (!mayContinue(generation)) {
      stopped = true;
      break;
    }
    const std::optional<int> status = co_await send(*bytes, QStringLiteral("text/plain"));
    if (!self) co_return;
    if (status == 200) maxSeen = std::max(maxSeen, referenceSeconds(log.date));
  }
  if (maxSeen > lastSeen) UserDefaults::standard().set(QLatin1String(kCrashReportLastSeenKey), maxSeen);

  if (!stopped) {
    for (const QString& file : pending.mid(0, reportBudget)) {
      const std::optional<QByteArray> bytes = readFile(file);
      if (!bytes) continue;
      if (!mayContinue(generation)) break;
      const std::optional<int> status = co_await send(*bytes, QStringLiteral("application/json"));
      if (!self) co_return;
      finish(file, status);
    }
  }
  m_uploadInProgress = false;
  Q_EMIT uploadFinished();
}

std::optional<QUrl> CrashReportUpload::endpoint() {
  const std::optional<QString> base = UserDefaults::standard().string(QLatin1String(kCrashReportEndpointKey));
  if (!base || base->trimmed().isEmpty()) return std::nullopt;
  QUrl url(base->trimmed());
  if (!url.isValid() || (url.scheme() != QStringLiteral("https") && url.scheme() != QStringLiteral("http")))
    return std::nullopt;
  QString path = url.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  url.setPath(path + QStringLiteral("/crash"));
  return url;
}

QCoro::Task<std::optional<int>> CrashReportUpload::send(QByteArray body, QString contentType) {
  const std::optional<QUrl> url = endpoint();
  if (!url) co_return std::nullopt;
  QNetworkRequest request(*url);
  request.setTransferTimeout(kTimeoutMs);
  request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
  const std::optional<QString> token = UserDefaults::standard().string(QLatin1String(kCrashReportTokenKey));
  if (token && !token->isEmpty() && mayCarryToken(*url)) request.setRawHeader("x-brevio-token", token->toUtf8());
  QNetworkReply* reply = m_network->post(request, body);
  co_await qCoro(reply).waitForFinished();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  reply->deleteLater();
  if (!status.isValid()) co_return std::nullopt;
  co_return status.toInt();
}

void CrashReportUpload::finish(const QString& file, std::optional<int> status) {
  if (!status) return;
  if (*status == 200 || *status == 413) {
    // Accepted, or refused as too large: never sent again.
    QFile::remove(file);
  } else if (*status == 400) {
    QMutexLocker lock(&PendingReports::lock());
    PendingReports{QFileInfo(file).absolutePath()}.requeue(file);
  }
}

}  // namespace brevio
