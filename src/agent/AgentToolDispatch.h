#pragma once

#include "agent/AgentToolResult.h"
#include "platform/core/Cancellation.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace brevio {

// Answers one tools/call: picks the tool by its exact name, reads the
// arguments strictly by JSON kind (a value of the wrong kind counts as not
// given), runs the tool and wraps what comes back. Never fails the request
// itself: every failure, an unknown tool included, is an error result. The
// vault scans stop once `cancelled` fires.
QCoro::Task<AgentToolResult> callAgentTool(QString name, QJsonObject arguments, CancellationToken cancelled = {});

}  // namespace brevio
