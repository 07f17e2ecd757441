#pragma once

#include "agent/AgentBridgeClient.h"
#include "agent/AgentJson.h"
#include "agent/AgentProtocolServer.h"
#include "agent/AgentToolResult.h"
#include "agent/AgentWire.h"

#include <QDateTime>
#include <QJsonObject>

#include <qcoro/qcorotask.h>

#include <optional>

namespace brevio {

// The agent server's side of the live meeting: it asks the running app over
// the bridge and turns the answer, or the failure, into a tool result.
namespace LiveTools {

// Where the bridge client connects; tests point it at their own bridge.
QString bridgeSocketPath();
void overrideBridgeSocketPath(const QString& path);  // empty restores the default

QCoro::Task<AgentToolResult> askApp(AgentRequest request, double timeoutSeconds);
// The app's last meeting for recent_meetings; nothing on any failure.
QCoro::Task<std::optional<AgentLastMeeting>> lastMeetingFromApp();

// Shapes the app's answer (what it holds decides, whichever tool asked).
AgentToolResult formatAnswer(const AgentBridgeClient::Outcome& outcome, const QDateTime& now);

// "<session>#<seq>", split at the last "#".
QString cursorToken(const AgentCursor& cursor);
std::optional<AgentCursor> cursorFromToken(const QString& token);

QString liveStatusHint(const AgentStatus& status, const QDateTime& now);

// prompts/get: the "follow" prompt, or an invalid-params error.
JsonRpcOutcome getAgentPrompt(const QString& name, const QJsonObject& arguments);
QString followPromptText(const std::optional<QString>& focus);

}  // namespace LiveTools
}  // namespace brevio
