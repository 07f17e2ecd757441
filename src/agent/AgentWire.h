#pragma once

#include "agent/PagedTextOut.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// The records the agent server process and the running application exchange
// over the bridge socket: one length-prefixed JSON request, one reply.
// Optional members are left out when absent; readers take null as absent and
// ignore keys they do not know.

inline constexpr qint64 kAgentProtocolVersion = 1;
inline constexpr quint32 kMaxRequestBodyBytes = 65536;
inline constexpr quint32 kMaxReplyBodyBytes = 8388608;

// The bridge socket, Brevio/agent/agent.sock in the data folder.
QString agentSocketPath();

struct AgentCursor {
  QString session;
  qint64 seq = 0;

  QJsonObject toJson() const;
  static std::optional<AgentCursor> fromJson(const QJsonValue& value);
  bool operator==(const AgentCursor&) const = default;
};

struct AgentRequest {
  qint64 protocol = kAgentProtocolVersion;
  QString method;
  std::optional<AgentCursor> cursor;
  std::optional<QString> sessionId;
  std::optional<qint64> offset;
  std::optional<qint64> lookbackSeconds;
  std::optional<qint64> maxChars;
  std::optional<qint64> waitSeconds;
  std::optional<bool> includeVolatile;

  QJsonObject toJson() const;
  static std::optional<AgentRequest> fromJson(const QJsonValue& value);
  bool operator==(const AgentRequest&) const = default;
};

struct AgentError {
  QString code;
  QString message;
  std::optional<QString> reason;

  QJsonObject toJson() const;
  static std::optional<AgentError> fromJson(const QJsonValue& value);
  bool operator==(const AgentError&) const = default;
};

struct AgentLastMeeting {
  std::optional<QString> title;
  std::optional<QString> endedAt;  // timestamps travel as ISO 8601 text
  double speechSeconds = 0;
  bool processing = false;
  std::optional<QString> sessionId;
  std::optional<QString> startedAt;

  QJsonObject toJson() const;
  static std::optional<AgentLastMeeting> fromJson(const QJsonValue& value);
  bool operator==(const AgentLastMeeting&) const = default;
};

struct AgentStatus {
  bool recording = false;
  bool paused = false;
  std::optional<QString> title;
  std::optional<QString> startedAt;
  std::optional<double> elapsedSeconds;
  std::optional<QStringList> attendees;
  std::optional<QString> sessionId;
  QStringList features;
  std::optional<AgentLastMeeting> lastMeeting;

  QJsonObject toJson() const;
  static std::optional<AgentStatus> fromJson(const QJsonValue& value);
  bool operator==(const AgentStatus&) const = default;
};

struct AgentTranscriptEvent {
  qint64 seq = 0;
  double elapsed = 0;
  QString observedAt;
  QString text;
  bool reset = false;  // written only when true
  std::optional<QString> speaker;

  QJsonObject toJson() const;
  static std::optional<AgentTranscriptEvent> fromJson(const QJsonValue& value);
  bool operator==(const AgentTranscriptEvent&) const = default;
};

struct AgentTranscript {
  QString sessionId;
  bool recording = false;
  bool paused = false;
  std::optional<QString> title;
  std::optional<QString> startedAt;
  QString asOf;
  double elapsedSeconds = 0;
  QList<AgentTranscriptEvent> events;
  QString volatileText;  // "volatile" on the wire
  AgentCursor cursor;
  bool hasMore = false;
  qint64 oldestSeq = 0;
  std::optional<bool> ended;
  std::optional<bool> speakersProvisional;

  QJsonObject toJson() const;
  static std::optional<AgentTranscript> fromJson(const QJsonValue& value);
  bool operator==(const AgentTranscript&) const = default;
};

struct AgentResponse {
  qint64 protocol = kAgentProtocolVersion;
  QString appVersion;
  std::optional<AgentError> error;
  std::optional<AgentStatus> status;
  std::optional<AgentTranscript> transcript;
  std::optional<PagedTextOut> page;

  QJsonObject toJson() const;
  static std::optional<AgentResponse> fromJson(const QJsonValue& value);
  bool operator==(const AgentResponse&) const = default;
};

// Compact JSON of a record; nothing when a number in it is not finite.
std::optional<QByteArray> encodeWireBody(const QJsonObject& object);
// Decodes one body; nothing when it is not one valid record of that kind.
std::optional<AgentRequest> decodeAgentRequest(const QByteArray& body);
std::optional<AgentResponse> decodeAgentResponse(const QByteArray& body);

// A 4-byte big-endian body length, then the body.
QByteArray frameBody(const QByteArray& body);
quint32 frameBodyLength(const QByteArray& header);

}  // namespace brevio
