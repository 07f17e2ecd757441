#include "dictation/DictationInterruptions.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace brevio {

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

}  // namespace brevio
