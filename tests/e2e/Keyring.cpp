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

QStringList keyringCallsOnTheInterfacesThread(const World& world) {
  QStringList calls;
  for (const QString& line : world.appLog().split(QLatin1Char('\n')))
    if (line.contains(QStringLiteral("made on the interface's thread"))) calls.append(line);
  return calls;
}

}  // namespace brevio::e2e
