#pragma once

#include "platform/speech/Recognizer.h"
#include "platform/speech/VoiceActivity.h"
#include "platform/speech/whisper/WhisperDecoder.h"

#include <memory>
#include <optional>
#include <vector>

namespace brevio::whisper {

// A decoded window split into segments at its pairs of timestamps, and
// where the next window starts.
struct WindowCut {
  QVector<RecognizedSegment> segments;
  int nextSeek = 0;
  bool closed = false;  // a single timestamp closes the last segment: no speech after it
  QString by;
};
WindowCut cutIntoSegments(const WhisperBundle& bundle, const DecodedWindow& window, int seek, int windowFrames);

// The words of the window's reading, timed by its cross-attention, laid into
// its segments (`offset` the window's start, `lastSpeech` where the speech
// before it ended).
void attachWords(const WhisperBundle& bundle, const std::shared_ptr<const CrossKeyValues>& audio, const WindowOptions& windowOptions,
                 const DecodedWindow& window, int audioFrames, double offset, double lastSpeech,
                 QVector<RecognizedSegment>& segments);

// Where the speech of the window's segments ends: the last word's end, or
// the last segment's end when no segment has words.
std::optional<double> speechEnd(const QVector<RecognizedSegment>& segments);

// Nothing the window read may reach past where the next window starts or
// past the audio: the next window reads it again.
void holdWithin(QVector<RecognizedSegment>& segments, double limit);

// An instantaneous segment, or one without text, says nothing: it keeps its
// place but loses its text, as the model's own toolkit has it.
void clearEmptySegments(QVector<RecognizedSegment>& segments);

// Whether the voice measure hears voice under the segment: under the times
// of its words, when it has any, else under its own. A segment's times run
// from the timestamp before it, which after a sentence can lie well inside
// the quiet the model read it into (" friends." over the first second of a
// long silence, its times reaching back into the last of the voice before
// it); its words' times are where it was said. A word is not judged alone:
// the first words after a pause are timed a second or two early, into the
// quiet before the voice, and they were said.
bool voiceUnder(const RecognizedSegment& segment, const std::vector<VoicedSpan>& stretches);

}  // namespace brevio::whisper
