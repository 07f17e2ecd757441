#pragma once

#include "platform/speech/Recognizer.h"
#include "speech/speakers/DiarizedSegmentCleanup.h"
#include "ui/AttributedLine.h"

#include <QList>
#include <QVector>

#include <span>

namespace brevio {

// One timed word of the final transcript, or a whole segment's text when the
// recognizer gave no word timings. Seconds from the start of the recording.
struct AttributedWord {
  QString text;
  float start = 0;
  float end = 0;
  // Written straight after the word before, without a blank: punctuation and
  // the rest of a number the recognizer gave as a word of its own ("?", ".30").
  bool joinsPrevious = false;
  bool operator==(const AttributedWord&) const = default;
};

// A recognizer word that does not open with a blank continues the text
// before it when it starts with punctuation ("?", ".30", ",500"); one that
// starts with a letter or digit is the first word of its window.
bool joinsPrevious(const QString& rawWord);

// The final pass's words that survive the non-speech filter, cleaned of
// special tokens; empty words are left out.
QList<AttributedWord> transcriptWords(const QVector<TranscriptionResult>& results);

// What the microphone did not hear: mix − mic, clamped, over the shorter track.
QVector<float> residualTrack(std::span<const float> mix, std::span<const float> mic);

// Seconds of voice in the track: half-second blocks louder than 0.01 RMS.
double voicedSeconds(std::span<const float> samples, int sampleRate);

// Root mean square of samples [from, to); 0 for an empty range.
float rms(std::span<const float> samples, long from, long to);

// Turns of the transcript, channel first: a word louder on the microphone
// (echo of the loudspeakers taken out) is the user's, "You"; any other word
// belongs to the remote speaker whose diarized segment it overlaps most, or
// to the remote speaker before it. The words are taken in the order they were
// said (the transcript's), never re-sorted by their stamps.
QList<AttributedLine> channelFirstLines(QList<AttributedWord> words, const QList<DiarizedSegment>& segments,
                                        std::span<const float> mic, std::span<const float> system, int sampleRate);

}  // namespace brevio
