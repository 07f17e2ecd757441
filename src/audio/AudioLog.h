#pragma once

#include "platform/core/Log.h"

namespace brevio {

BREVIO_DECLARE_LOG_CATEGORY(lcAudio)
BREVIO_DECLARE_LOG_CATEGORY(lcMixedAudio)
BREVIO_DECLARE_LOG_CATEGORY(lcSystemAudioTap)

}  // namespace brevio
