#pragma once

#include "audio/TrackSource.h"
#include "platform/speech/Recognizer.h"
#include "speech/whisper/SpokenLanguage.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace brevio {

// A long recording goes through the final pass in windows of about five
// minutes, read from where the track is kept one at a time, so the pass
// holds one window of audio however long the meeting was.
constexpr qsizetype kFinalPassWindowSamples = 5 * 60 * 16000;

// Consecutive ranges covering the track. Each window but the last ends at the
// quietest tenth of a second of the ten seconds before its nominal end, so
// that no word is cut in two; a remainder of a minute or less joins the last
// window. A track no longer than a window is one range.
QVector<SampleRange> finalPassWindows(const TrackSource& track, qsizetype windowSamples = kFinalPassWindowSamples);

// finalPassWindows on a pool thread, resuming the caller on its own: the
// cuts are found by reading the track around each of them.
QCoro::Task<QVector<SampleRange>> planWindowsAside(TrackHandle track, qsizetype windowSamples);

// Moves a window's segments and words onto the recording's timeline.
void shiftResults(QVector<TranscriptionResult>& results, double seconds);

using WindowTranscriber = std::function<QCoro::Task<QVector<TranscriptionResult>>(QVector<float> samples)>;

// Transcribes the track window by window with `transcribe` and returns every
// window's results in order, on the track's timeline. `onWindow`, when set,
// is told each window before it starts.
QCoro::Task<QVector<TranscriptionResult>> transcribeInWindows(TrackHandle track, WindowTranscriber transcribe,
                                                              std::function<void(SampleRange)> onWindow = {});

}  // namespace brevio
