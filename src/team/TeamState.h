#pragma once

#include "team/TeamPaths.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// This computer's membership of one team slot as the team store keeps it in
// the slot's "state.json". Read here only: the store that writes it comes
// with team sync.
struct TeamState {
  QString teamId;
  QString deviceId;
  qint64 epoch = 0;
  qint64 lamport = 0;
  qint64 cursor = 0;
  bool isAdmin = false;
  bool pending = false;
  QMap<QString, QString> blobVersions;
  QMap<QString, QStringList> blobShares;
  QStringList unpinnedDevices;
  std::optional<QString> keyTableVersion;
  bool rosterBootstrapped = false;
  bool recoveryWrapStale = false;
  bool recoveryVerifierStale = false;
  qint64 unrotatedLegacyNotes = 0;
  std::optional<QMap<QString, QString>> deferred;
  std::optional<bool> ownWrapMissing;
  std::optional<bool> historyAccess;
  std::optional<QStringList> deferredDeletes;
  std::optional<QMap<QString, QString>> deferredDeleteVersions;
  std::optional<QString> teamNamePlaintext;

  // Every required key must be there with its type; unknown keys are ignored.
  static std::optional<TeamState> fromJson(const QJsonObject& object);
  // The slot's state; none when the file is missing, unreadable or undecodable.
  static std::optional<TeamState> read(const TeamPaths& paths);

  bool operator==(const TeamState&) const = default;
};

}  // namespace brevio
