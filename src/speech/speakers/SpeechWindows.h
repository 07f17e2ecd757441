#pragma once

#include "speech/speakers/SpeakerRegistry.h"

#include <QList>

namespace brevio {

class LiveChannelWindow;

// What a tenth of a second of the live channels holds for the speaker memory:
// the other side speaking, nothing, or the user's microphone in use.
enum class GateFrame { voice, quiet, dirty };

constexpr float kMicFloor = 0.003f;
constexpr float kGateVoiceLevel = 0.01f;

// The frames of [from, to) in steps of `frame` seconds; a last partial frame
// is left out.
QList<GateFrame> gateFrames(const LiveChannelWindow& channels, double from, double to, double frame = 0.1,
                            float micFloor = kMicFloor);

// Runs of voice of at least `minSpeech`, bridged over pauses of up to `gap`,
// cut into pieces of at most `maxSpeech`; a dirty frame ends a run at once.
// A run still open at the end is left for the next pass.
QList<SpeakerSpan> speechWindows(const QList<GateFrame>& frames, double start, double frame, double gap,
                                 double minSpeech, double maxSpeech);

}  // namespace brevio
