#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// Strict readers of a JSON value by kind: a value of another kind is absent.
std::optional<QString> jsonText(const QJsonValue& value);
std::optional<qint64> jsonInteger(const QJsonValue& value);
std::optional<double> jsonNumber(const QJsonValue& value);  // integers widen to double
std::optional<bool> jsonFlag(const QJsonValue& value);
std::optional<QStringList> jsonTextList(const QJsonValue& value);
std::optional<QMap<QString, QString>> jsonTextMap(const QJsonValue& value);
std::optional<QMap<QString, QStringList>> jsonTextListMap(const QJsonValue& value);

// Reads one record's members: a required member must be present and of its
// kind, an optional one may be missing or null, and a member of the wrong
// kind fails the whole record (ok() turns false and stays so).
class JsonMembers {
 public:
  explicit JsonMembers(const QJsonValue& value) : m_ok(value.isObject()), m_object(value.toObject()) {}

  bool ok() const { return m_ok; }

  QString text(const char* key) { return required(optionalText(key)); }
  qint64 integer(const char* key) { return required(optionalInteger(key)); }
  double number(const char* key) { return required(optionalNumber(key)); }
  bool flag(const char* key) { return required(optionalFlag(key)); }
  QStringList textList(const char* key) { return required(optionalTextList(key)); }
  QMap<QString, QString> textMap(const char* key) { return required(optionalTextMap(key)); }
  QMap<QString, QStringList> textListMap(const char* key) { return required(read(key, jsonTextListMap)); }

  std::optional<QString> optionalText(const char* key) { return read(key, jsonText); }
  std::optional<qint64> optionalInteger(const char* key) { return read(key, jsonInteger); }
  std::optional<double> optionalNumber(const char* key) { return read(key, jsonNumber); }
  std::optional<bool> optionalFlag(const char* key) { return read(key, jsonFlag); }
  std::optional<QStringList> optionalTextList(const char* key) { return read(key, jsonTextList); }
  std::optional<QMap<QString, QString>> optionalTextMap(const char* key) { return read(key, jsonTextMap); }

  template <typename Record>
  std::optional<Record> optionalRecord(const char* key) {
    return read(key, [](const QJsonValue& value) { return Record::fromJson(value); });
  }
  template <typename Record>
  Record record(const char* key) {
    return required(optionalRecord<Record>(key));
  }
  template <typename Record>
  QList<Record> recordList(const char* key) {
    const QJsonValue value = m_object.value(QLatin1String(key));
    QList<Record> list;
    if (!value.isArray()) {
      m_ok = false;
      return list;
    }
    for (const QJsonValue& element : value.toArray()) {
      auto item = Record::fromJson(element);
      if (!item) {
        m_ok = false;
        return {};
      }
      list.append(*item);
    }
    return list;
  }

  // A member read by a reader of the caller's own; missing or null is absent.
  template <typename Reader>
  auto read(const char* key, Reader reader) -> decltype(reader(QJsonValue())) {
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    auto result = reader(value);
    if (!result) m_ok = false;
    return result;
  }

  template <typename T>
  T required(std::optional<T> value) {
    if (!value) {
      m_ok = false;
      return T{};
    }
    return *value;
  }

 private:
  bool m_ok;
  QJsonObject m_object;
};

}  // namespace brevio
