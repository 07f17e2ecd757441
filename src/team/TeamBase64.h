#pragma once

#include "platform/core/JsonMembers.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace brevio {

// Bytes travel as standard base64 with padding and no line breaks; a text
// with any other character (a line break included) does not decode.
inline QString toBase64Text(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

inline std::optional<QByteArray> fromBase64Text(const QString& text) {
  for (const QChar character : text)
    if (character.unicode() > 0x7f) return std::nullopt;
  auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding |
                                                                     QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return *decoded;
}

// A record that travels as one string: base64 of its compact JSON.
inline QString base64JsonText(const QJsonObject& object) {
  return toBase64Text(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The JSON object inside such a string; none when it is not base64 or not
// an object.
inline std::optional<QJsonObject> jsonObjectFromBase64Text(const QString& text) {
  const auto bytes = fromBase64Text(text);
  if (!bytes) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(*bytes);
  if (!document.isObject()) return std::nullopt;
  return document.object();
}

// A record's member of bytes: a missing, mistyped or undecodable member fails
// the record.
inline QByteArray requiredBase64(JsonMembers& reader, const char* key) {
  const QString text = reader.text(key);
  if (!reader.ok()) return {};
  return reader.required(fromBase64Text(text));
}

// An optional member of bytes: absent or null reads as none; present but not
// base64 fails the record.
inline std::optional<QByteArray> optionalBase64(JsonMembers& reader, const char* key) {
  const std::optional<QString> text = reader.optionalText(key);
  if (!text) return std::nullopt;
  auto bytes = fromBase64Text(*text);
  if (!bytes) reader.required(std::optional<QString>());
  return bytes;
}

}  // namespace brevio
