#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// The media players of the session (MPRIS over D-Bus): which ones are
// playing, and pausing or playing given ones again. Calls block for at most
// a second per player; a player that does not answer counts as not playing.
class MediaPlayers {
 public:
  // The session bus, or the bus at `address`.
  explicit MediaPlayers(std::optional<QString> address = std::nullopt);

  bool reachable() const;
  // The bus names of the players whose playback status is "Playing".
  QStringList playing() const;
  // Each returns the players that accepted the command.
  QStringList pause(const QStringList& players) const;
  QStringList play(const QStringList& players) const;

 private:
  QStringList send(const QStringList& players, const QString& command) const;

  std::optional<QString> m_address;
};

}  // namespace brevio
