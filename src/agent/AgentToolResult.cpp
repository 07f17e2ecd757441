#include "agent/AgentToolResult.h"

#include "agent/SecretScanner.h"

namespace brevio {

QJsonObject AgentToolResult::toJson() const {
  QJsonObject object{{"content", content}};
  if (isError) object.insert("isError", true);
  return object;
}

QString AgentToolResult::text() const { return content.isEmpty() ? QString() : content.first().toObject().value("text").toString(); }

AgentToolResult toolResult(const QString& text, bool isError) {
  const QString safe = isError ? SecretScanner::redact(text) : SecretScanner::redactJSON(text);
  return {QJsonArray{QJsonObject{{"type", "text"}, {"text", safe}}}, isError};
}

}  // namespace brevio
