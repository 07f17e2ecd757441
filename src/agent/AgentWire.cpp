#include "agent/AgentWire.h"

#include "agent/AgentJson.h"
#include "platform/core/AppPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <cmath>

namespace brevio {

namespace {

template <typename T>
void insertIf(QJsonObject& object, const char* key, const std::optional<T>& value) {
  if (value) object.insert(QLatin1String(key), *value);
}

template <typename Record>
std::optional<Record> finished(JsonMembers& members, Record record) {
  if (!members.ok()) return std::nullopt;
  return record;
}

bool allNumbersFinite(const QJsonValue& value) {
  if (value.isDouble()) return std::isfinite(value.toDouble());
  if (value.isArray()) {
    for (const QJsonValue& element : value.toArray())
      if (!allNumbersFinite(element)) return false;
  }
  if (value.isObject()) {
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
      if (!allNumbersFinite(it.value())) return false;
  }
  return true;
}

std::optional<QJsonValue> parseBody(const QByteArray& body) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return document.object();
}

}  // namespace

QString agentSocketPath() { return appDataFolder() + QStringLiteral("/agent/agent.sock"); }

QJsonObject AgentCursor::toJson() const { return {{"session", session}, {"seq", seq}}; }

std::optional<AgentCursor> AgentCursor::fromJson(const QJsonValue& value) {
  JsonMembers m(value);
  AgentCursor cursor{m.text("session"), m.integer("seq")};
  return finished(m, cursor);
}

QJsonObject AgentRequest::toJson() const {
  QJsonObject object{{"protocol", protocol}, {"method", method}};
  if (cursor) object.insert("cursor", cursor->toJson());
  insertIf(object, "offset", offset);
  insertIf(object, "session_id", sessionId);
  insertIf(object, "lookback_seconds", lookbackSeconds);
  insertIf(object, "max_chars", maxChars);
  insertIf(object, "wait_seconds", waitSeconds);
  insertIf(object, "include_volatile", includeVolatile);
  return object;
}

std::optional<AgentRequest> AgentRequest::fromJson(const QJsonValue& value) {
  JsonMembers m(value);
  AgentRequest request;
  request.protocol = m.integer("protocol");
  request.method = m.text("method");
  request.cursor = m.optionalRecord<AgentCursor>("cursor");
  request.offset = m.optionalInteger("offset");
  request.sessionId = m.optionalText("session_id");
  request.lookbackSeconds = m.optionalInteger("lookback_seconds");
  request.maxChars = m.optionalInteger("max_chars");
  request.waitSeconds = m.optionalInteger("wait_seconds");
  request.includeVolatile = m.optionalFlag("include_volatile");
  return finished(m, request);
}

QJsonObject AgentError::toJson() const {
  QJsonObject object{{"code", code}, {"message", message}};
  insertIf(object, "reason", reason);
  return object;
}

std::optional<AgentError> AgentError::fromJson(const QJsonValue& value) {
  JsonMembers m(value);
  AgentError error{m.text("code"), m.text("message"), m.optionalText("reason")};
  return finished(m, error);
}

QJsonObject AgentLastMeeting::toJson() const {
  QJsonObject object{{"processing", processing}, {"speech_seconds", speechSeconds}};
  insertIf(object, "title", title);
  insertIf(object, "session_id", sessionId);
  insertIf(object, "started_at", startedAt);
  insertIf(object, "ended_at", endedAt);
  return object;
}

std::optional<AgentLastMeeting> AgentLastMeeting::fromJson(const QJsonValue& value) {
  JsonMembers m(value);
  AgentLastMeeting meeting;
  meeting.title = m.optionalText("title");
  meeting.processing = m.flag("processing");
  meeting.sessionId = m.optionalText("session_id");
  meeting.startedAt = m.optionalText("started_at");
  meeting.endedAt = m.optionalText("ended_at");
  meeting.speechSeconds = m.number("speech_seconds");
  return finished(m, meeting);
}

QJsonObject AgentStatus::toJson() const {
  QJsonObject object{{"recording", recording}, {"paused", paused}, {"features", QJsonArray::fromStringList(features)}};
  insertIf(object, "title", title);
  if (attendees) object.insert("attendees", QJsonArray::fromStringList(*attendees));
  insertIf(object, "started_at", startedAt);
  insertIf(object, "elapsed_seconds", elapsedSeconds);
  insertIf(object, "session_id", sessionId);
  if (lastMeeting) object.insert("last_meeting", lastMeeting->toJson());
  return object;
}

std::optional<AgentStatus> AgentStatus::fromJson(const QJsonValue& value) {
  JsonMembers m(value);
  AgentStatus status;
  status.recording = m.flag("recording");
  status.paused = m.flag("paused");
  status.title = m.optionalText("title");
  status.attendees = m.optionalTextList("attendees");
  status.features = m.textList("features");
  status.startedAt = m.optionalText("started_at");
  status.elapsedSeconds = m.optionalNumber("elapsed_seconds");
  status.sessionId = m.optionalText("session_id");
  status.lastMeeting = m.optionalRecord<AgentLastMeeting>("last_meeting");
  return finished(m, status);
}

QJsonObject AgentTranscriptEvent::toJson() const {
  QJsonObject object{{"seq", seq}, {"elapsed", elapsed}, {"text", text}, {"observed_at", observedAt}};
  if (reset) object.insert("reset", true);
  insertIf(object, "speaker", speaker);
  return object;
}

std::optional<AgentTranscriptEvent> AgentTranscriptEvent::fromJson(const QJsonValue& value) {
  JsonMembers m(value);
  AgentTranscriptEvent event;
  event.seq = m.integer("seq");
  event.elapsed = m.number("elapsed");
  event.text = m.text("text");
  event.reset = m.optionalFlag("reset").value_or(false);
  event.speaker = m.optionalText("speaker");
  event.observedAt = m.text("observed_at");
  return finished(m, event);
}

QJsonObject AgentTranscript::toJson() const {
  QJsonArray eventArray;
  for (const AgentTranscriptEvent& event : events) eventArray.append(event.toJson());
  QJsonObject object{{"recording", recording},   {"paused", paused},         {"events", eventArray},
                     {"volatile", volatileText}, {"cursor", cursor.toJson()}, {"session_id", sessionId},
                     {"as_of", asOf},           {"elapsed_seconds", elapsedSeconds}, {"has_more", hasMore},
                     {"oldest_seq", oldestSeq}};
  insertIf(object, "title", title);
  insertIf(object, "ended", ended);
  insertIf(object, "speakers_provisional", speakersProvisional);
  insertIf(object, "started_at", startedAt);
  return object;
}

std::optional<AgentTranscript> AgentTranscript::fromJson(const QJsonValue& value) {
  JsonMembers m(value);
  AgentTranscript transcript;
  transcript.recording = m.flag("recording");
  transcript.paused = m.flag("paused");
  transcript.title = m.optionalText("title");
  transcript.events = m.recordList<AgentTranscriptEvent>("events");
  transcript.volatileText = m.text("volatile");
  transcript.cursor = m.record<AgentCursor>("cursor");
  transcript.ended = m.optionalFlag("ended");
  transcript.speakersProvisional = m.optionalFlag("speakers_provisional");
  transcript.sessionId = m.text("session_id");
  transcript.startedAt = m.optionalText("started_at");
  transcript.asOf = m.text("as_of");
  transcript.elapsedSeconds = m.number("elapsed_seconds");
  transcript.hasMore = m.flag("has_more");
  transcript.oldestSeq = m.integer("oldest_seq");
  return finished(m, transcript);
}

QJsonObject AgentResponse::toJson() const {
  QJsonObject object{{"protocol", protocol}, {"app_version", appVersion}};
  if (error) object.insert("error", error->toJson());
  if (status) object.insert("status", status->toJson());
  if (transcript) object.insert("transcript", transcript->toJson());
  if (page) object.insert("page", page->toJson());
  return object;
}

std::optional<AgentResponse> AgentResponse::fromJson(const QJsonValue& value) {
  JsonMembers m(value);
  AgentResponse response;
  response.protocol = m.integer("protocol");
  response.error = m.optionalRecord<AgentError>("error");
  response.status = m.optionalRecord<AgentStatus>("status");
  response.transcript = m.optionalRecord<AgentTranscript>("transcript");
  response.page = m.optionalRecord<PagedTextOut>("page");
  response.appVersion = m.text("app_version");
  return finished(m, response);
}

std::optional<QByteArray> encodeWireBody(const QJsonObject& object) {
  if (!allNumbersFinite(object)) return std::nullopt;
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<AgentRequest> decodeAgentRequest(const QByteArray& body) {
  const auto parsed = parseBody(body);
  if (!parsed) return std::nullopt;
  return AgentRequest::fromJson(*parsed);
}

std::optional<AgentResponse> decodeAgentResponse(const QByteArray& body) {
  const auto parsed = parseBody(body);
  if (!parsed) return std::nullopt;
  return AgentResponse::fromJson(*parsed);
}

QByteArray frameBody(const QByteArray& body) {
  QByteArray frame(4, Qt::Uninitialized);
  qToBigEndian<quint32>(static_cast<quint32>(body.size()), frame.data());
  frame.append(body);
  return frame;
}

quint32 frameBodyLength(const QByteArray& header) {
  if (header.size() < 4) return 0;
  return qFromBigEndian<quint32>(header.constData());
}

}  // namespace brevio
