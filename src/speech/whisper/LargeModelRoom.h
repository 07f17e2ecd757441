#pragma once

#include "platform/speech/engine/MemoryRoom.h"

#include <functional>

namespace brevio {

// Whether the large Whisper model may load now beside what this process
// holds. Where the memory free is short of what its load takes, it says so
// (in the log and, through the memory notice, in Settings) and answers
// false: the caller goes on with the model it has. `reading` is the
// machine's by default.
bool roomToLoadLargeWhisper(const std::function<engine::MemoryReading()>& reading = engine::readMemory);

// The large model loaded after all: what was said about it no longer holds.
void largeWhisperLoaded();

}  // namespace brevio
