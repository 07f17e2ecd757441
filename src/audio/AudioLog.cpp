#include "audio/AudioLog.h"

namespace brevio {

BREVIO_LOG_CATEGORY(lcAudio, "Audio")
BREVIO_LOG_CATEGORY(lcMixedAudio, "MixedAudio")
BREVIO_LOG_CATEGORY(lcSystemAudioTap, "SystemAudioTap")

}  // namespace brevio
