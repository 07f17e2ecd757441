#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>

namespace brevio::test {

// The login manager on a bus of the test's own: it names one login session
// (by "auto" and by any process) and sends that session's Lock and Unlock
// from the session's own object path, as logind does.
class FakeLogind : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  // Registers "org.freedesktop.login1" on `bus`; check `registered()`.
  explicit FakeLogind(QDBusConnection bus, QObject* parent = nullptr);

  bool registered() const { return m_registered; }
  QString sessionPath() const { return m_sessionPath; }
  // As an older login manager: the session "auto" is unknown.
  void setKnowsAuto(bool knows) { m_knowsAuto = knows; }
  // The lookups asked of it, in order ("GetSession auto", "GetSessionByPID 123").
  QStringList lookups() const { return m_lookups; }
  void forgetLookups() { m_lookups.clear(); }

  void lock();
  void unlock();

 public Q_SLOTS:
  Q_SCRIPTABLE QDBusObjectPath GetSession(const QString& id);
  Q_SCRIPTABLE QDBusObjectPath GetSessionByPID(uint pid);

 private:
  void sendSessionSignal(const QString& name);

  QDBusConnection m_bus;
  QString m_sessionPath = QStringLiteral("/org/freedesktop/login1/session/_32");
  bool m_registered = false;
  bool m_knowsAuto = true;
  QStringList m_lookups;
};

// GNOME's screensaver on a bus of the test's own: it only announces.
void sendGnomeScreensaverActive(QDBusConnection bus, bool active);

}  // namespace brevio::test
