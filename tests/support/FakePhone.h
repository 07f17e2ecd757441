#pragma once

#include "devices/PairingPayload.h"
#include "team/TeamStore.h"
#include "team/TeamSyncAPI.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace brevio::test {

// The user's phone as tests play it: it reads the pairing payload the way
// the phone app does (the QR code in a picture of the screen, with zbarimg,
// or the local-network beacon over TCP), joins the personal space at the
// team service with the pairing proof when it read the secret, and then is
// a member device of that space with a slot of its own.
class FakePhone {
 public:
  // `api` reaches the team service (in process or over loopback HTTP).
  FakePhone(std::shared_ptr<TeamSyncAPI> api, QString name = QStringLiteral("Ada's iPhone"));

  // The text of the QR code in a PNG, decoded by zbarimg; none without one.
  static std::optional<QString> readQrCode(const QString& pngFile);
  // The payload text the beacon on this port sends (4-byte big-endian length
  // and text); none when the connection closes without one.
  static std::optional<QString> readBeacon(quint16 port, int timeoutMs = 5000);

  // Joins with the payload; with its secret it presents the pairing proof.
  // Returns the phone's fingerprint words.
  QStringList enrol(const PairingPayload& payload);

  // What the space's feed holds for the phone: the live notes by id (their
  // text) and the ids whose note was deleted.
  struct Feed {
    QMap<QString, QString> notes;
    QMap<QString, QString> versions;
    QStringList deleted;
  };

  // Takes the team key the computer wrapped for it after letting it in.
  void fetchTeamKey();
  // Hands the computer a capture (a note whose id begins with "capture-"),
  // addressed to every device of the space; returns its id.
  QString sendCapture(const QString& markdown);
  // Reads the whole feed from its start.
  Feed readFeed();

  TeamStore& store() { return *m_store; }
  const QString& name() const { return m_name; }
  QString deviceId() const;
  QString publicKeyText();

 private:
  std::shared_ptr<TeamSyncAPI> m_api;
  std::shared_ptr<TeamStore> m_store;
  QString m_name;
};

}  // namespace brevio::test
