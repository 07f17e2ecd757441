#pragma once

#include "platform/speech/whisper/WhisperDecoder.h"

namespace brevio::whisper {

// What a window's decoding says over one part of it: the text tokens
// timed inside the part, and how sure the decoder was of them. A segment's
// tokens are spread evenly over its time between its two timestamps; the
// text after the last timestamp, unfinished, over the rest of the window.
struct TextOverPart {
  std::vector<int> tokens;
  double meanLogProbability = 0;  // over those tokens; 0 when there are none
};

// The text tokens of `window` (decoded with timestamps, `timestampBegin`
// the first timestamp token) timed within [from, to) seconds of the window's
// start, the window `windowSeconds` long.
TextOverPart textOverPart(const DecodedWindow& window, int timestampBegin, double windowSeconds, double from, double to);

// Whether the text a window decoded in its language over a part with
// `voicedSeconds` of voice shows the part said in another: sounds of another
// language come out as unsure fragments of the window's ("Int-Gesteken"),
// which base decodes at 3.9 to 8 nats of surprise per second of voice where
// speech in the window's language costs it at most 2.5; a model whose
// encoding blends the parts into the window (`encodingBlendsParts`) decodes
// far surer, a German sentence under English as German words or an unsure
// translation at 1.1 to 6.5, English at most 0.5. Or they come out as next
// to nothing ("Good morning to the modern." over 8.5 s of German, no text
// over an English goodbye decoded in German). A short reply's words are
// often timed inside the segment before it, so a part with under 2 s of
// voice and no text says nothing.
bool textShowsAnotherLanguage(const TextOverPart& over, double voicedSeconds, bool encodingBlendsParts);

// Whether the window's text ends at or before `seconds` into the window: the
// timestamp that closes its last text lies there (a timestamp after it that
// opens no text does not count, as the decode may mark where speech it
// never read starts). What follows the next window, starting no later,
// reads afresh. A decoding without text, or whose text runs on unfinished
// past its last timestamp, does not end.
bool textEndsBy(const DecodedWindow& window, int timestampBegin, double seconds);

}  // namespace brevio::whisper
