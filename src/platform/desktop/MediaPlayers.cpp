#include "platform/desktop/MediaPlayers.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace brevio {

namespace {

const QString kPlayerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
constexpr int kCallTimeoutMs = 1000;

QDBusConnection connectionFor(const std::optional<QString>& address) {
  if (!address) return QDBusConnection::sessionBus();
  // One named connection per address and thread is enough; Qt shares it.
  return QDBusConnection::connectToBus(*address, QStringLiteral("brevio-media-players-") + *address);
}

}  // namespace

MediaPlayers::MediaPlayers(std::optional<QString> address) : m_address(std::move(address)) {}

bool MediaPlayers::reachable() const { return connectionFor(m_address).isConnected(); }

QStringList MediaPlayers::playing() const {
  QDBusConnection bus = connectionFor(m_address);
  if (!bus.isConnected() || !bus.interface()) return {};
  const QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
  if (!names.isValid()) return {};
  QStringList result;
  for (const QString& name : names.value()) {
    if (!name.startsWith(kPlayerPrefix)) continue;
    QDBusMessage get = QDBusMessage::createMethodCall(name, kPlayerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kPlayerInterface << QStringLiteral("PlaybackStatus");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) continue;
    const QString status = reply.arguments().first().value<QDBusVariant>().variant().toString();
    if (status == QLatin1String("Playing")) result << name;
  }
  result.sort();
  return result;
}

QStringList MediaPlayers::pause(const QStringList& players) const { return send(players, QStringLiteral("Pause")); }

QStringList MediaPlayers::play(const QStringList& players) const { return send(players, QStringLiteral("Play")); }

QStringList MediaPlayers::send(const QStringList& players, const QString& command) const {
  QDBusConnection bus = connectionFor(m_address);
  QStringList accepted;
  if (!bus.isConnected()) return accepted;
  for (const QString& name : players) {
    if (!name.startsWith(kPlayerPrefix)) continue;
    const QDBusMessage call = QDBusMessage::createMethodCall(name, kPlayerPath, kPlayerInterface, command);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) accepted << name;
  }
  return accepted;
}

}  // namespace brevio
