#include "platform/core/KeyringProbe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <optional>

namespace brevio {

namespace {

const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");
const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");

struct Answer {
  enum class Kind { Value, Error, Silent };
  Kind kind = Kind::Silent;
  QVariant value;
  bool silent() const { return kind == Kind::Silent; }
  bool holdsValue() const { return kind == Kind::Value; }
};

Answer ask(QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
           const QString& method, const QVariantList& arguments, int timeoutMs) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
  call.setArguments(arguments);
  const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    const bool silent = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout");
    return {silent ? Answer::Kind::Silent : Answer::Kind::Error, {}};
  }
  return {Answer::Kind::Value, reply.arguments().value(0)};
}

std::optional<bool> providedOnTheBus(QDBusConnection& bus, int timeoutMs) {
  const QString dbus = QStringLiteral("org.freedesktop.DBus");
  const Answer owner = ask(bus, dbus, QStringLiteral("/org/freedesktop/DBus"), dbus, QStringLiteral("NameHasOwner"),
                           {kSecretsName}, timeoutMs);
  if (!owner.holdsValue()) return std::nullopt;
  if (owner.value.toBool()) return true;
  const Answer activatable = ask(bus, dbus, QStringLiteral("/org/freedesktop/DBus"), dbus,
                                 QStringLiteral("ListActivatableNames"), {}, timeoutMs);
  if (!activatable.holdsValue()) return std::nullopt;
  return activatable.value.toStringList().contains(kSecretsName);
}

}  // namespace

KeyringState probeKeyring(int timeoutMs) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return KeyringState::Absent;
  const std::optional<bool> provided = providedOnTheBus(bus, timeoutMs);
  if (!provided) return KeyringState::Silent;
  if (!*provided) return KeyringState::Absent;

  // A keyring that does not know these calls is taken as open: only what it
  // says tells a locked one apart.
  const Answer alias = ask(bus, kSecretsName, kSecretsPath, QStringLiteral("org.freedesktop.Secret.Service"),
                           QStringLiteral("ReadAlias"), {QStringLiteral("default")}, timeoutMs);
  if (alias.silent()) return KeyringState::Silent;
  if (!alias.holdsValue()) return KeyringState::Open;
  const QString collection = alias.value.value<QDBusObjectPath>().path();
  // No default collection: the keyring waits for its first password.
  if (collection.isEmpty() || collection == QLatin1String("/")) return KeyringState::Locked;

  const Answer locked = ask(bus, kSecretsName, collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                            QStringLiteral("Get"),
                            {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")}, timeoutMs);
  if (locked.silent()) return KeyringState::Silent;
  return locked.holdsValue() && locked.value.value<QDBusVariant>().variant().toBool() ? KeyringState::Locked
                                                                                     : KeyringState::Open;
}

}  // namespace brevio
