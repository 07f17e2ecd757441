#include "app/QuitCause.h"

#include "platform/core/AppPaths.h"
#include "platform/core/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMutex>
#include <QSessionManager>

#include <csignal>
#include <cstring>

namespace brevio {

BREVIO_LOG_CATEGORY(lcQuit, "General")

namespace QuitCause {

namespace {

struct State {
  QMutex mutex;
  QString cause;
  bool quitLogged = false;
};

State& state() {
  static State s;
  return s;
}

QString signalName(int signal) {
  switch (signal) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    case SIGQUIT: return QStringLiteral("SIGQUIT");
    default: return QStringLiteral("signal %1").arg(signal);
  }
}

QString senderPart(qint64 pid, const QString& command) {
  if (pid <= 0) return QString();
  QString text = QStringLiteral(" from process %1").arg(pid);
  if (!command.isEmpty()) text += QStringLiteral(" (%1)").arg(command);
  return text;
}

// Logs the quit the first time the loop is told to end.
class QuitWatch : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) logQuit();
    return QObject::eventFilter(watched, event);
  }

 private:
  static void logQuit() {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.quitLogged) return;
    s.quitLogged = true;
    const QString cause = s.cause.isEmpty() ? QStringLiteral("no cause was recorded") : s.cause;
    qCInfo(lcQuit).noquote() << QStringLiteral("quit: %1").arg(cause);
  }
};

}  // namespace

QString signalText(const SignalSender& sender, const QString& command) {
  QString text = signalName(sender.signal) + senderPart(sender.pid, command);
  if (sender.pid > 0) text += QStringLiteral(", user %1").arg(sender.uid);
  return text;
}

QString terminateText(qint64 pid, const QString& command) {
  return QStringLiteral("a terminate message") + senderPart(pid, command);
}

QString commandLineOf(qint64 pid) {
  if (pid <= 0) return QString();
  QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  QByteArray bytes = file.read(4096);
  while (bytes.endsWith('\0')) bytes.chop(1);
  bytes.replace('\0', ' ');
  return QString::fromLocal8Bit(bytes).trimmed();
}

bool keepsAnotherDataFolder(qint64 pid) {
  const std::optional<QString> theirs = appDataFolderOfProcess(pid);
  return theirs && QDir::cleanPath(*theirs) != QDir::cleanPath(appDataFolder());
}

void record(const QString& cause) {
  State& s = state();
  QMutexLocker lock(&s.mutex);
  s.cause = cause;
  qCInfo(lcQuit).noquote() << QStringLiteral("quit asked: %1").arg(cause);
}

QString recorded() {
  State& s = state();
  QMutexLocker lock(&s.mutex);
  return s.cause;
}

void resetForTesting() {
  State& s = state();
  QMutexLocker lock(&s.mutex);
  s.cause.clear();
  s.quitLogged = false;
}

void watchApplication() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  app->installEventFilter(new QuitWatch(app));
  auto* gui = qobject_cast<QGuiApplication*>(app);
  if (!gui) return;
  QObject::connect(gui, &QGuiApplication::commitDataRequest, gui, [](QSessionManager& manager) {
    record(QStringLiteral("the session manager asked to save before the session ends (session %1)").arg(manager.sessionId()));
  });
  QObject::connect(gui, &QGuiApplication::lastWindowClosed, gui, [] {
    if (QGuiApplication::quitOnLastWindowClosed()) record(QStringLiteral("the last window was closed"));
  });
}

}  // namespace QuitCause

}  // namespace brevio
