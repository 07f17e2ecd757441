#include "agent/AgentJson.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

namespace brevio {

std::optional<QJsonValue> parseJsonValue(const QByteArray& utf8) {
  // The document parser only takes objects and arrays at the top, so a bare
  // value is read as the one element of an array around it.
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson("[" + utf8 + "]", &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
  const QJsonArray array = document.array();
  if (array.size() != 1) return std::nullopt;
  return array.first();
}

QByteArray prettyJson(const QJsonValue& value) {
  QByteArray out;
  if (value.isObject()) {
    out = QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
  } else if (value.isArray()) {
    out = QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
  } else {
    return compactJson(value);
  }
  if (out.endsWith('\n')) out.chop(1);
  return out;
}

QByteArray compactJson(const QJsonValue& value) {
  if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
  if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
  QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return wrapped.mid(1, wrapped.size() - 2);
}

QString isoDateText(const QDateTime& date) {
  return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

std::optional<QDateTime> parseIsoDate(const QString& text) {
  static const QRegularExpression shape(
      QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
  if (!shape.match(text).hasMatch()) return std::nullopt;
  const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
  if (!parsed.isValid()) return std::nullopt;
  return parsed.toUTC();
}

}  // namespace brevio
