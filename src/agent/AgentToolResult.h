#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace brevio {

// The answer to one tool call: exactly one text item first (images may
// follow), and an error flag that never fails the JSON-RPC request itself.
struct AgentToolResult {
  QJsonArray content;
  bool isError = false;

  QJsonObject toJson() const;
  QString text() const;  // the first item's text
};

// Every text leaves through here and passes the secret scanner: a success
// text as JSON (strings redacted, written back pretty with sorted keys), an
// error text as plain text.
AgentToolResult toolResult(const QString& text, bool isError = false);

}  // namespace brevio
