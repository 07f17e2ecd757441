#pragma once

// What the files of the agent bridge share and nothing else needs.

#include "platform/core/Log.h"

#include <QString>

namespace brevio {

BREVIO_DECLARE_LOG_CATEGORY(lcAgentBridge)

inline const QString kAgentAccessOffMessage = QStringLiteral("Agent access was turned off in Tavlin's Settings.");

}  // namespace brevio
