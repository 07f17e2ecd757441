#pragma once

#include "audio/TrackSource.h"
#include "platform/speech/Recognizer.h"
#include "platform/speech/VoiceActivity.h"

#include <QVector>

#include <optional>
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

// Which track the voice measure hears voice on in each of `count` frames of
// `frameSeconds` from `from` seconds of two index-aligned tracks (the
// microphone's and the system audio's), given the stretches it hears on
// each (seconds from the same start): the microphone (true) or the system
// audio (false) where it hears it on that one alone, neither where it hears
// both or none. Each track is measured over all its samples at hand, so its
// own speech sets how loud a voice on it must be: a voice too soft for a
// fixed floor is still heard on its track.
std::vector<std::optional<bool>> trackHeardAlone(const std::vector<VoicedSpan>& onMic,
                                                 const std::vector<VoicedSpan>& onSystem, double from, int count,
                                                 double frameSeconds);

}  // namespace brevio
