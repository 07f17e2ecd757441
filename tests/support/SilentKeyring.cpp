#include "support/SilentKeyring.h"

namespace brevio::test {

namespace {
const QString kConnectionName = QStringLiteral("silent-keyring");
const QString kServiceName = QStringLiteral("org.freedesktop.secrets");
}  // namespace

SilentKeyring::SilentKeyring() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName)) {
  m_serving = m_bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath) &&
              m_bus.registerService(kServiceName);
}

SilentKeyring::~SilentKeyring() {
  m_bus.unregisterService(kServiceName);
  m_bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
}

}  // namespace brevio::test
