#include "dictation/AudioPrewarm.h"

#include "dictation/audio/DictationEnginePool.h"

namespace brevio {

void prewarmAudioComponents() { DictationEnginePool::prewarm(); }

}  // namespace brevio
