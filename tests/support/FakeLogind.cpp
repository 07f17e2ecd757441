#include "support/FakeLogind.h"

#include <QDBusMessage>

namespace brevio::test {

FakeLogind::FakeLogind(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(bus) {
  m_registered = m_bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this,
                                      QDBusConnection::ExportScriptableSlots) &&
                 m_bus.registerService(QStringLiteral("org.freedesktop.login1"));
}

QDBusObjectPath FakeLogind::GetSession(const QString& id) {
  m_lookups << QStringLiteral("GetSession ") + id;
  if (id == QLatin1String("auto") && !m_knowsAuto) {
    sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"), QStringLiteral("No session 'auto' known"));
    return {};
  }
  return QDBusObjectPath(m_sessionPath);
}

QDBusObjectPath FakeLogind::GetSessionByPID(uint pid) {
  m_lookups << QStringLiteral("GetSessionByPID %1").arg(pid);
  return QDBusObjectPath(m_sessionPath);
}

void FakeLogind::lock() { sendSessionSignal(QStringLiteral("Lock")); }
void FakeLogind::unlock() { sendSessionSignal(QStringLiteral("Unlock")); }

void FakeLogind::sendSessionSignal(const QString& name) {
  m_bus.send(QDBusMessage::createSignal(m_sessionPath, QStringLiteral("org.freedesktop.login1.Session"), name));
}

void sendGnomeScreensaverActive(QDBusConnection bus, bool active) {
  QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/gnome/ScreenSaver"),
                                                   QStringLiteral("org.gnome.ScreenSaver"),
                                                   QStringLiteral("ActiveChanged"));
  signal << active;
  bus.send(signal);
}

}  // namespace brevio::test
