#include "support/PrivateBus.h"

#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include <QStandardPaths>

namespace brevio::test {

PrivateBus::PrivateBus() {
  const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  if (daemon.isEmpty()) return;
  // Its socket goes in the test's own runtime folder, which goes with the
  // test: the session default, /tmp, would keep the socket of a daemon killed.
  m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                          QStringLiteral("--address=unix:dir=") + qEnvironmentVariable("XDG_RUNTIME_DIR")});
  if (!m_daemon.waitForStarted(5000)) return;
  QByteArray line;
  pumpUntil(
      [&] {
        m_daemon.waitForReadyRead(50);
        line += m_daemon.readAllStandardOutput();
        return line.contains('\n');
      },
      5000);
  m_address = QString::fromUtf8(line).trimmed();
}

std::string PrivateBus::problem() const {
  if (!m_address.isEmpty()) return {};
  if (const std::string missing = missingPrograms({{"dbus-daemon", "dbus"}}); !missing.empty()) return missing;
  return "dbus-daemon did not start: " + m_daemon.errorString().toStdString();
}

PrivateBus::~PrivateBus() {
  for (const QString& name : m_connections) QDBusConnection::disconnectFromBus(name);
  m_daemon.kill();
  m_daemon.waitForFinished(2000);
}

QDBusConnection PrivateBus::connection(const QString& name) {
  m_connections << name;
  return QDBusConnection::connectToBus(m_address, name);
}

}  // namespace brevio::test
