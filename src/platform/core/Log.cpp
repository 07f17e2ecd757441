#include "platform/core/Log.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <atomic>
#include <cstdio>
#include <unistd.h>

#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

namespace brevio {

void captureLine(const QString& line);

namespace {

constexpr char kCategoryPrefix[] = "in.corvellan.Brevio.";
std::atomic<bool> g_alsoToStderr{false};
std::atomic<LogCapture*> g_capture{nullptr};

QByteArray processSalt() {
  static const QByteArray salt = [] {
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
    return bytes;
  }();
  return salt;
}

QString shortCategory(const char* category) {
  QString name = QString::fromLatin1(category ? category : "default");
  if (name.startsWith(QLatin1String(kCategoryPrefix))) name.remove(0, int(sizeof(kCategoryPrefix) - 1));
  return name;
}

int journalPriority(QtMsgType type) {
  switch (type) {
    case QtDebugMsg: return 7;
    case QtInfoMsg: return 6;
    case QtWarningMsg: return 4;
    case QtCriticalMsg: return 3;
    case QtFatalMsg: return 2;
  }
  return 6;
}

void journalHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QString category = shortCategory(context.category);
  const QByteArray text = message.toUtf8();
  sd_journal_send("MESSAGE=%s", text.constData(), "PRIORITY=%i", journalPriority(type),
                  "SYSLOG_IDENTIFIER=tavlin", "BREVIO_SUBSYSTEM=in.corvellan.Brevio", "BREVIO_CATEGORY=%s",
                  category.toUtf8().constData(), nullptr);
  if (g_alsoToStderr.load()) {
    const QByteArray line = QStringLiteral("[%1] %2\n").arg(category, message).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
  }
  if (type == QtFatalMsg) std::abort();
}

void captureHandler(QtMsgType, const QMessageLogContext& context, const QString& message) {
  captureLine(shortCategory(context.category) + QLatin1Char(' ') + message);
}

}  // namespace

void captureLine(const QString& line) {
  if (LogCapture* capture = g_capture.load()) {
    QMutexLocker lock(&capture->m_mutex);
    capture->m_lines.append(line);
  }
}

QString maskedHash(const QString& text) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(processSalt());
  hash.addData(text.toUtf8());
  return QString::fromLatin1(hash.result().toHex().left(8));
}

QDebug operator<<(QDebug debug, const Private&) {
  QDebugStateSaver saver(debug);
  debug.noquote() << "<private>";
  return debug;
}

QDebug operator<<(QDebug debug, const Masked& value) {
  QDebugStateSaver saver(debug);
  debug.noquote() << QStringLiteral("<mask.hash: %1>").arg(maskedHash(value.text));
  return debug;
}

void installLogHandler(bool alwaysToStderr) {
  g_alsoToStderr.store(alwaysToStderr || isatty(STDERR_FILENO) == 1);
  qInstallMessageHandler(journalHandler);
}

LogCapture::LogCapture() {
  g_capture.store(this);
  m_previous = qInstallMessageHandler(captureHandler);
}

LogCapture::~LogCapture() {
  qInstallMessageHandler(m_previous);
  g_capture.store(nullptr);
}

QStringList LogCapture::lines() const {
  QMutexLocker lock(&m_mutex);
  return m_lines;
}

bool LogCapture::contains(const QString& fragment) const {
  QMutexLocker lock(&m_mutex);
  for (const QString& line : m_lines)
    if (line.contains(fragment)) return true;
  return false;
}

void LogCapture::clear() {
  QMutexLocker lock(&m_mutex);
  m_lines.clear();
}

}  // namespace brevio
