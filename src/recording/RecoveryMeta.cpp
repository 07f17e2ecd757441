#include "recording/RecoveryMeta.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

namespace brevio {

namespace {

std::optional<QString> optionalString(const QJsonObject& object, const QString& key, bool* bad) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  if (!value.isString()) {
    *bad = true;
    return std::nullopt;
  }
  return value.toString();
}

void putOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value) {
  if (value) object.insert(key, *value);
}

}  // namespace

QString formatInternetDate(const QDateTime& date) {
  return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseInternetDate(const QString& text) {
  static const QRegularExpression form(
      QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:([Zz])|([+-])(\d{2}):(\d{2}))$)"));
  const QRegularExpressionMatch match = form.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
  const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  int offsetSeconds = 0;
  if (match.captured(7).isEmpty()) {
    const int hours = match.captured(9).toInt();
    const int minutes = match.captured(10).toInt();
    if (hours > 23 || minutes > 59) return std::nullopt;
    offsetSeconds = (hours * 3600 + minutes * 60) * (match.captured(8) == QLatin1String("-") ? -1 : 1);
  }
  return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
}

QByteArray RecoveryMeta::toJson() const {
  QJsonObject object;
  object.insert(QStringLiteral("startedAt"), formatInternetDate(startedAt));
  putOptional(object, QStringLiteral("title"), title);
  object.insert(QStringLiteral("attendees"), QJsonArray::fromStringList(attendees));
  object.insert(QStringLiteral("transcript"), transcript);
  QJsonArray noteArray;
  for (const Note& note : notes) {
    QJsonObject item;
    item.insert(QStringLiteral("at"), note.at);
    putOptional(item, QStringLiteral("text"), note.text);
    putOptional(item, QStringLiteral("imagePath"), note.imagePath);
    noteArray.append(item);
  }
  object.insert(QStringLiteral("notes"), noteArray);
  putOptional(object, QStringLiteral("engine"), engine);
  putOptional(object, QStringLiteral("finalEngine"), finalEngine);
  putOptional(object, QStringLiteral("source"), source);
  putOptional(object, QStringLiteral("originalName"), originalName);
  putOptional(object, QStringLiteral("audioId"), audioId);
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<RecoveryMeta> RecoveryMeta::fromJson(const QByteArray& json) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();

  RecoveryMeta meta;
  const QJsonValue started = object.value(QStringLiteral("startedAt"));
  if (!started.isString()) return std::nullopt;
  const auto startedAt = parseInternetDate(started.toString());
  if (!startedAt) return std::nullopt;
  meta.startedAt = *startedAt;

  const QJsonValue attendees = object.value(QStringLiteral("attendees"));
  if (!attendees.isArray()) return std::nullopt;
  for (const QJsonValue& name : attendees.toArray()) {
    if (!name.isString()) return std::nullopt;
    meta.attendees.append(name.toString());
  }

  const QJsonValue transcript = object.value(QStringLiteral("transcript"));
  if (!transcript.isString()) return std::nullopt;
  meta.transcript = transcript.toString();

  const QJsonValue notes = object.value(QStringLiteral("notes"));
  if (!notes.isArray()) return std::nullopt;
  bool bad = false;
  for (const QJsonValue& item : notes.toArray()) {
    if (!item.isObject()) return std::nullopt;
    const QJsonObject noteObject = item.toObject();
    const QJsonValue at = noteObject.value(QStringLiteral("at"));
    if (!at.isDouble()) return std::nullopt;
    Note note;
    note.at = at.toDouble();
    note.text = optionalString(noteObject, QStringLiteral("text"), &bad);
    note.imagePath = optionalString(noteObject, QStringLiteral("imagePath"), &bad);
    meta.notes.push_back(std::move(note));
  }

  meta.title = optionalString(object, QStringLiteral("title"), &bad);
  meta.engine = optionalString(object, QStringLiteral("engine"), &bad);
  meta.finalEngine = optionalString(object, QStringLiteral("finalEngine"), &bad);
  meta.source = optionalString(object, QStringLiteral("source"), &bad);
  meta.originalName = optionalString(object, QStringLiteral("originalName"), &bad);
  meta.audioId = optionalString(object, QStringLiteral("audioId"), &bad);
  // Files written before every Whisper pass read each window's language
  // hold whether the pass should; it is read past, and a file that holds
  // it as anything but a flag is as malformed as before.
  const QJsonValue perChunk = object.value(QStringLiteral("finalPerChunk"));
  if (!perChunk.isBool() && !perChunk.isUndefined() && !perChunk.isNull()) bad = true;
  if (bad) return std::nullopt;
  return meta;
}

}  // namespace brevio
