#pragma once

#include "speech/whisper/LiveSpeakerLines.h"

#include <memory>

namespace brevio {

class LiveChannelWindow;

// Starts the live speaker memory for a meeting: loads the embedder from the
// speaker cache, builds a fresh registry and a driver over the channels that
// stamps the labels, and starts it. None when the embedder cannot load; the
// meeting then runs with its other speakers unnamed.
std::shared_ptr<LiveSpeakerMemory> startSpeakerMemory(std::shared_ptr<LiveChannelWindow> channels,
                                                      std::shared_ptr<LiveSpeakerLabels> labels);

}  // namespace brevio
