#pragma once

#include "platform/core/Log.h"

namespace brevio {

// The team store's log ("TeamStore"), shared by the files of its operations.
BREVIO_DECLARE_LOG_CATEGORY(lcTeamStore)

}  // namespace brevio
