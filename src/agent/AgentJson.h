#pragma once

#include "platform/core/JsonMembers.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace brevio {

// Parses one JSON value, a bare string, number, boolean or null included;
// nothing when the bytes are not exactly one JSON value.
std::optional<QJsonValue> parseJsonValue(const QByteArray& utf8);

// Pretty-printed, keys sorted, slashes unescaped, no line feed at the end.
QByteArray prettyJson(const QJsonValue& value);
// One line, keys sorted.
QByteArray compactJson(const QJsonValue& value);

// The ISO 8601 form agents see: UTC, whole seconds, "Z".
QString isoDateText(const QDateTime& date);
// Reads "2026-07-14T10:00:00Z" or "…+02:00"; nothing for fractional seconds,
// a date alone or anything else.
std::optional<QDateTime> parseIsoDate(const QString& text);

}  // namespace brevio
