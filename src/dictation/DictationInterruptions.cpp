#include "dictation/DictationInterruptions.h"

#include "platform/desktop/X11DisplayPower.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace brevio {
namespace {

constexpr Milliseconds kDisplayLook{2000};

}  // namespace

QString InterruptionReason::text() const {
  switch (kind) {
    case Kind::sleep: return QStringLiteral("the computer is going to sleep");
    case Kind::displaySleep: return QStringLiteral("the displays went to sleep");
    case Kind::screenLocked: return QStringLiteral("the screen locked");
    case Kind::sessionResigned: return QStringLiteral("another user took the session");
    case Kind::powerOff: return QStringLiteral("the computer is shutting down");
    case Kind::quitting: return QStringLiteral("Tavlin is quitting");
    case Kind::other: return otherText;
  }
  return otherText;
}

DictationInterruptions::DictationInterruptions(std::function<void(const InterruptionReason&)> onInterrupt,
                                               std::function<void()> onWake, QObject* parent)
    : QObject(parent), m_onInterrupt(std::move(onInterrupt)), m_onWake(std::move(onWake)) {
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { report(InterruptionReason::Kind::quitting); });
  const QString login1 = QStringLiteral("org.freedesktop.login1");
  QDBusConnection system = QDBusConnection::systemBus();
  if (system.isConnected()) {
    system.connect(login1, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                   QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    system.connect(login1, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                   QStringLiteral("PrepareForShutdown"), this, SLOT(prepareForShutdown(bool)));
    system.connect(login1, QString(), QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), this,
                   SLOT(sessionLocked()));
  }
  watchOwnSession();
  m_displaysAsleep = [] { return displaysAsleep(); };
  QDBusConnection session = QDBusConnection::sessionBus();
  if (session.isConnected())
    session.connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                    QStringLiteral("ActiveChanged"), this, SLOT(screenSaverActive(bool)));
}

DictationInterruptions::~DictationInterruptions() = default;

void DictationInterruptions::report(InterruptionReason::Kind kind) {
  if (m_onInterrupt) m_onInterrupt(InterruptionReason::of(kind));
}

void DictationInterruptions::reportWake() {
  if (m_onWake) m_onWake();
}

void DictationInterruptions::prepareForSleep(bool starting) {
  if (starting)
    report(InterruptionReason::Kind::sleep);
  else
    reportWake();
}

void DictationInterruptions::prepareForShutdown(bool starting) {
  if (starting) report(InterruptionReason::Kind::powerOff);
}

void DictationInterruptions::sessionLocked() { report(InterruptionReason::Kind::screenLocked); }

void DictationInterruptions::screenSaverActive(bool active) {
  if (active) report(InterruptionReason::Kind::screenLocked);
}

void DictationInterruptions::setTakeRunning(bool running) {
  if (!running) {
    m_displayWatch.reset();
    return;
  }
  if (m_displayWatch) return;
  m_displaysWereAsleep = false;
  m_displayWatch = Clock::shared().schedule(
      kDisplayLook, [this] { QMetaObject::invokeMethod(this, [this] { lookAtDisplays(); }, Qt::QueuedConnection); },
      kDisplayLook);
}

void DictationInterruptions::lookAtDisplays() {
  const bool asleep = m_displaysAsleep && m_displaysAsleep().value_or(false);
  if (asleep && !m_displaysWereAsleep) report(InterruptionReason::Kind::displaySleep);
  m_displaysWereAsleep = asleep;
}

void DictationInterruptions::sessionActiveChanged(bool active) {
  if (!active) report(InterruptionReason::Kind::sessionResigned);
}

void DictationInterruptions::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                      const QStringList&) {
  if (interface != QLatin1String("org.freedesktop.login1.Session")) return;
  const auto active = changed.constFind(QStringLiteral("Active"));
  if (active != changed.constEnd()) sessionActiveChanged(active->toBool());
}

// logind names this process's session by its own path; its changes come as
// property changes on that path.
void DictationInterruptions::watchOwnSession() {
  QDBusConnection system = QDBusConnection::systemBus();
  if (!system.isConnected()) return;
  QDBusMessage ask = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"));
  ask << quint32(QCoreApplication::applicationPid());
  auto* watcher = new QDBusPendingCallWatcher(system.asyncCall(ask, 2000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
    watcher->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) return;
    QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), reply.value().path(), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), this, SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
  });
}

}  // namespace brevio
