#pragma once

namespace brevio {

// Returns at once; prepares the audio stack in the background so the first
// capture starts faster.
void prewarmAudioComponents();

}  // namespace brevio
