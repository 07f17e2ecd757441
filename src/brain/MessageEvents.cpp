#include "brain/MessageEvents.h"

#include "platform/core/ControlCharacters.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace brevio {

namespace {

std::optional<QJsonObject> parseObject(const QString& payload) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return document.object();
}

QString typeOf(const QJsonObject& object) { return object.value(QLatin1String("type")).toString(); }

const QString kDone = QStringLiteral("[DONE]");

}  // namespace

std::optional<QString> eventFailure(const QString& payload) {
  const auto object = parseObject(payload);
  if (!object) return std::nullopt;
  const QString type = typeOf(*object);
  if (type == QLatin1String("error")) {
    const QJsonValue error = object->value(QLatin1String("error"));
    if (error.isObject() && error.toObject().value(QLatin1String("message")).isString())
      return error.toObject().value(QLatin1String("message")).toString();
    return QStringLiteral("The model couldn't finish. Try again.");
  }
  if (type == QLatin1String("message_delta")) {
    const QJsonValue delta = object->value(QLatin1String("delta"));
    if (delta.isObject() && delta.toObject().value(QLatin1String("stop_reason")) == QLatin1String("refusal"))
      return QStringLiteral("The model declined to answer this request.");
  }
  return std::nullopt;
}

bool isMessageStop(const QString& payload) {
  const auto object = parseObject(payload);
  return object && typeOf(*object) == QLatin1String("message_stop");
}

std::optional<QString> textDelta(const QString& payload) {
  const auto object = parseObject(payload);
  if (!object || typeOf(*object) != QLatin1String("content_block_delta")) return std::nullopt;
  const QJsonValue delta = object->value(QLatin1String("delta"));
  if (!delta.isObject()) return std::nullopt;
  const QJsonObject deltaObject = delta.toObject();
  if (typeOf(deltaObject) != QLatin1String("text_delta")) return std::nullopt;
  const QJsonValue text = deltaObject.value(QLatin1String("text"));
  if (!text.isString()) return std::nullopt;
  return text.toString();
}

bool isCompleteEvent(const QString& joined) {
  if (joined == kDone) return true;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(joined.toUtf8(), &error);
  return error.error == QJsonParseError::NoError && (document.isObject() || document.isArray());
}

std::optional<QString> takePendingEvent(QStringList& pending) {
  const QString joined = pending.join(QLatin1Char('\n'));
  pending.clear();
  if (joined.isEmpty() || joined == kDone) return std::nullopt;
  return joined;
}

std::optional<QString> EventAssembler::feed(const QString& line) {
  if (line.isEmpty()) {
    if (m_pending.isEmpty()) return std::nullopt;
    return takePendingEvent(m_pending);
  }
  if (!line.startsWith(QLatin1String("data:"))) return std::nullopt;
  m_pending.append(trimmedSpacesAndTabs(line.mid(5)));
  const QString joined = m_pending.join(QLatin1Char('\n'));
  if (!isCompleteEvent(joined)) return std::nullopt;
  return takePendingEvent(m_pending);
}

}  // namespace brevio
