#include "team/TeamState.h"

#include "platform/core/JsonMembers.h"

#include <QFile>
#include <QJsonDocument>

#include <cmath>

namespace brevio {
namespace {

// A counter is any whole number, whether its writer put it as "3" or "3.0".
std::optional<qint64> wholeNumber(const QJsonValue& value) {
  const double number = value.toDouble();
  if (!value.isDouble() || std::floor(number) != number) return std::nullopt;
  return static_cast<qint64>(number);
}

}  // namespace

std::optional<TeamState> TeamState::fromJson(const QJsonObject& object) {
  JsonMembers reader(object);
  const auto counter = [&reader](const char* key) { return reader.required(reader.read(key, wholeNumber)); };
  TeamState state;
  state.teamId = reader.text("teamId");
  state.deviceId = reader.text("deviceId");
  state.epoch = counter("epoch");
  state.lamport = counter("lamport");
  state.cursor = counter("cursor");
  state.isAdmin = reader.flag("isAdmin");
  state.pending = reader.flag("pending");
  state.blobVersions = reader.textMap("blobVersions");
  state.blobShares = reader.textListMap("blobShares");
  state.unpinnedDevices = reader.textList("unpinnedDevices");
  state.keyTableVersion = reader.optionalText("keyTableVersion");
  state.rosterBootstrapped = reader.flag("rosterBootstrapped");
  state.recoveryWrapStale = reader.flag("recoveryWrapStale");
  state.recoveryVerifierStale = reader.flag("recoveryVerifierStale");
  state.unrotatedLegacyNotes = counter("unrotatedLegacyNotes");
  state.deferred = reader.optionalTextMap("deferred");
  state.ownWrapMissing = reader.optionalFlag("ownWrapMissing");
  state.historyAccess = reader.optionalFlag("historyAccess");
  state.deferredDeletes = reader.optionalTextList("deferredDeletes");
  state.deferredDeleteVersions = reader.optionalTextMap("deferredDeleteVersions");
  state.teamNamePlaintext = reader.optionalText("teamNamePlaintext");
  if (!reader.ok()) return std::nullopt;
  return state;
}

std::optional<TeamState> TeamState::read(const TeamPaths& paths) {
  QFile file(paths.root + QStringLiteral("/state.json"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  if (!document.isObject()) return std::nullopt;
  return fromJson(document.object());
}

}  // namespace brevio
