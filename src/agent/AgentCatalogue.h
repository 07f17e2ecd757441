#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace brevio {

// What agents read before they call anything: the tools with their argument
// schemas and the one prompt. The texts teach the paging, cursor and
// untrusted-data rules the tools rely on.
struct AgentToolArgument {
  QString name;
  QString type;                        // "string", "integer", "number" or "boolean"
  std::optional<QString> description;  // absent: the property holds only its type
  bool required = false;
};

struct AgentToolDefinition {
  QString name;
  QString description;
  QList<AgentToolArgument> arguments;

  QJsonObject toJson() const;
};

// The ten tools in the order agents see them. Built once per process.
const QList<AgentToolDefinition>& agentTools();
QJsonArray agentToolsJson();
// The one prompt, "follow".
QJsonArray agentPromptsJson();

// A number-typed argument as a double: integers widen, anything else is absent.
std::optional<double> numberArgument(const QString& name, const QJsonObject& arguments);

// One image item per JPEG, in order.
QJsonArray screenImageContents(const QList<QByteArray>& jpegImages);

}  // namespace brevio
