#pragma once

#include "audio/TrackSource.h"
#include "platform/speech/Recognizer.h"

#include <QVector>

#include <vector>

namespace brevio {

// The results with each segment the recognizer heard no voice under in the
// mix looked at again on each recorded track alone (the microphone, the
// system audio): where the voice measure hears voice on one of them, the
// segment is voiced. A voice at full level on its own track can sink under
// the other track in the mix, and the non-speech filter drops what it
// thinks has no voice. A segment voiced already, or of a recognizer that
// measures no voice, stays as it is. Reads the tracks: call it off the
// interface's thread.
QVector<TranscriptionResult> withVoiceOnTracks(QVector<TranscriptionResult> results,
                                               const std::vector<TrackHandle>& tracks);

// Whether the voice measure hears voice anywhere on the tracks, each judged
// window by window as the recognizer judges its windows. Reads the tracks:
// call it off the interface's thread.
bool voiceOnAnyTrack(const std::vector<TrackHandle>& tracks);

}  // namespace brevio
