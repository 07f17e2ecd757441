#include "platform/core/JsonMembers.h"

#include <QVariant>

namespace brevio {

std::optional<QString> jsonText(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

std::optional<qint64> jsonInteger(const QJsonValue& value) {
  // The parser keeps whole numbers as 64-bit integers and everything else as
  // doubles; only the former count as integers.
  if (!value.isDouble() || value.toVariant().typeId() != QMetaType::LongLong) return std::nullopt;
  return value.toInteger();
}

std::optional<double> jsonNumber(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  return value.toDouble();
}

std::optional<bool> jsonFlag(const QJsonValue& value) {
  if (!value.isBool()) return std::nullopt;
  return value.toBool();
}

std::optional<QStringList> jsonTextList(const QJsonValue& value) {
  if (!value.isArray()) return std::nullopt;
  QStringList list;
  for (const QJsonValue& element : value.toArray()) {
    if (!element.isString()) return std::nullopt;
    list.append(element.toString());
  }
  return list;
}

std::optional<QMap<QString, QString>> jsonTextMap(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  QMap<QString, QString> map;
  const QJsonObject object = value.toObject();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!it.value().isString()) return std::nullopt;
    map.insert(it.key(), it.value().toString());
  }
  return map;
}

std::optional<QMap<QString, QStringList>> jsonTextListMap(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  QMap<QString, QStringList> map;
  const QJsonObject object = value.toObject();
  for (auto it = object.begin(); it != object.end(); ++it) {
    const auto list = jsonTextList(it.value());
    if (!list) return std::nullopt;
    map.insert(it.key(), *list);
  }
  return map;
}

}  // namespace brevio
