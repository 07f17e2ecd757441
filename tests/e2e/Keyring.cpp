#include "e2e/Keyring.h"

#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QThread>

#include <signal.h>

namespace brevio::e2e {

std::unique_ptr<ChildProcess> startKeyring(World& world) { return startKeyring(world, KeyringCondition::Unlocked); }

std::unique_ptr<ChildProcess> startKeyring(World& world, KeyringCondition condition) {
  QStringList arguments{QStringLiteral("--components=secrets"), QStringLiteral("--foreground")};
  const bool unlocked = condition != KeyringCondition::AwaitingFirstPassword;
  if (unlocked) arguments.prepend(QStringLiteral("--unlock"));
  auto keyring = world.startProgram(QStringLiteral("keyring"), QStringLiteral("gnome-keyring-daemon"), arguments, true);
  if (!keyring) return nullptr;
  if (unlocked) keyring->process().write("world-password");
  keyring->process().closeWriteChannel();
  const bool onTheBus = waitUntil(
      [&] {
        return world.run(QStringLiteral("dbus-send"),
                         {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                          QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                          QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                          QStringLiteral("string:org.freedesktop.Secret.Service"), QStringLiteral("string:Collections")}) == 0;
      },
      15000);
  if (!onTheBus) return nullptr;
  QThread::msleep(500);
  // Stopped, it keeps its name on the bus and answers nothing.
  if (condition == KeyringCondition::Silent) ::kill(pid_t(keyring->pid()), SIGSTOP);
  return keyring;
}

}  // namespace brevio::e2e
