#include "team/TeamState.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace brevio {
namespace {

// Decoding stops at the first missing or mistyped required key.
class StateReader {
 public:
  explicit StateReader(const QJsonObject& object) : m_object(object) {}

  bool ok() const { return m_ok; }

  QString text(const char* key) {
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (!value.isString()) m_ok = false;
    return value.toString();
  }
  qint64 integer(const char* key) {
    const auto value = optionalInteger(key, true);
    return value.value_or(0);
  }
  bool flag(const char* key) {
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (!value.isBool()) m_ok = false;
    return value.toBool();
  }
  QMap<QString, QString> textMap(const char* key) { return optionalTextMap(key, true).value_or(QMap<QString, QString>{}); }
  QStringList textList(const char* key) { return optionalTextList(key, true).value_or(QStringList{}); }

  QMap<QString, QStringList> listMap(const char* key) {
    const QJsonValue value = m_object.value(QLatin1String(key));
    QMap<QString, QStringList> map;
    if (!value.isObject()) {
      m_ok = false;
      return map;
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      const auto list = textListOf(it.value());
      if (!list) m_ok = false;
      map.insert(it.key(), list.value_or(QStringList{}));
    }
    return map;
  }

  std::optional<QString> optionalText(const char* key) {
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (isAbsent(value)) return std::nullopt;
    if (!value.isString()) m_ok = false;
    return value.toString();
  }
  std::optional<bool> optionalFlag(const char* key) {
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (isAbsent(value)) return std::nullopt;
    if (!value.isBool()) m_ok = false;
    return value.toBool();
  }
  std::optional<QMap<QString, QString>> optionalTextMap(const char* key, bool required = false) {
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (!required && isAbsent(value)) return std::nullopt;
    QMap<QString, QString> map;
    if (!value.isObject()) {
      m_ok = false;
      return map;
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (!it.value().isString()) m_ok = false;
      map.insert(it.key(), it.value().toString());
    }
    return map;
  }
  std::optional<QStringList> optionalTextList(const char* key, bool required = false) {
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (!required && isAbsent(value)) return std::nullopt;
    const auto list = textListOf(value);
    if (!list) m_ok = false;
    return list.value_or(QStringList{});
  }

 private:
  static bool isAbsent(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }

  static std::optional<QStringList> textListOf(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
      if (!item.isString()) return std::nullopt;
      list.append(item.toString());
    }
    return list;
  }

  std::optional<qint64> optionalInteger(const char* key, bool required) {
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (!required && isAbsent(value)) return std::nullopt;
    const double number = value.toDouble();
    if (!value.isDouble() || std::floor(number) != number) {
      m_ok = false;
      return 0;
    }
    return static_cast<qint64>(number);
  }

  const QJsonObject& m_object;
  bool m_ok = true;
};

}  // namespace

std::optional<TeamState> TeamState::fromJson(const QJsonObject& object) {
  StateReader reader(object);
  TeamState state;
  state.teamId = reader.text("teamId");
  state.deviceId = reader.text("deviceId");
  state.epoch = reader.integer("epoch");
  state.lamport = reader.integer("lamport");
  state.cursor = reader.integer("cursor");
  state.isAdmin = reader.flag("isAdmin");
  state.pending = reader.flag("pending");
  state.blobVersions = reader.textMap("blobVersions");
  state.blobShares = reader.listMap("blobShares");
  state.unpinnedDevices = reader.textList("unpinnedDevices");
  state.keyTableVersion = reader.optionalText("keyTableVersion");
  state.rosterBootstrapped = reader.flag("rosterBootstrapped");
  state.recoveryWrapStale = reader.flag("recoveryWrapStale");
  state.recoveryVerifierStale = reader.flag("recoveryVerifierStale");
  state.unrotatedLegacyNotes = reader.integer("unrotatedLegacyNotes");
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
