#include "dictation/AudioPrewarm.h"

namespace brevio {

void prewarmAudioComponents() {}

}  // namespace brevio
