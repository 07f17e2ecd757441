#pragma once

#include "e2e/World.h"

namespace brevio::e2e {

// Seconds of audio the meeting being recorded holds so far: the length of
// the newest insurance track the app writes as it records (16-bit mono at
// 16 kHz behind its header); 0 before any.
double recordedSeconds(World& world);

// Waits until the meeting being recorded has taken in `seconds` of audio
// more than it held at the call: what was played into a sink before the call
// has then passed through the sound server into the recording, however busy
// the machine, where a fixed pause could stop the meeting before the words'
// tail arrived. False (after saying so) when the recording stood still.
bool waitForTheRecordingToRunOn(World& world, double seconds, int timeoutMs = 120000);

// Whether a meeting's insurance is still on disk: it goes once the meeting
// has ended in a saved note (after the note) or in none at all.
bool insuranceLeft(World& world);

}  // namespace brevio::e2e
