#include "e2e/Keyring.h"

#include "e2e/World.h"

#include <QThread>

namespace brevio::e2e {

std::unique_ptr<ChildProcess> startKeyring(World& world) {
  auto keyring = world.startProgram(QStringLiteral("keyring"), QStringLiteral("gnome-keyring-daemon"),
                                    {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"),
                                     QStringLiteral("--foreground")},
                                    true);
  if (!keyring) return nullptr;
  keyring->process().write("world-password");
  keyring->process().closeWriteChannel();
  QThread::msleep(1500);
  return keyring;
}

}  // namespace brevio::e2e
