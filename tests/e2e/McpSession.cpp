#include "e2e/McpSession.h"

#include "e2e/Waiting.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace brevio::e2e {

QJsonObject replyWithId(ChildProcess& server, int id, int timeoutMs) {
  QJsonObject found;
  QByteArray buffer;
  waitUntil(
      [&] {
        buffer += server.process().readAllStandardOutput();
        for (const QByteArray& line : buffer.split('\n')) {
          const QJsonObject message = QJsonDocument::fromJson(line).object();
          if (message.value(QStringLiteral("id")).toInt(-1) == id) {
            found = message;
            return true;
          }
        }
        return false;
      },
      timeoutMs);
  return found;
}

QJsonValue firstText(const QJsonObject& result) {
  const QJsonDocument document = QJsonDocument::fromJson(result["content"][0]["text"].toString().toUtf8());
  return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

void send(ChildProcess& server, const QJsonObject& message) {
  server.process().write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

}  // namespace brevio::e2e
