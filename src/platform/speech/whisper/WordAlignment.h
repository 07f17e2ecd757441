#pragma once

#include "platform/speech/Recognizer.h"
#include "platform/speech/whisper/WhisperDecoder.h"

#include <QString>

#include <utility>
#include <vector>

namespace brevio::whisper {

struct TimedWord {
  QString word;
  std::vector<int> tokens;
  double start = 0;  // seconds from the start of the window
  double end = 0;
  float probability = 0;
};

// The cheapest monotonic path through `cost` ([rows][columns]) moving
// diagonally, down or right; returns (row, column) pairs from (0, 0) on.
std::vector<std::pair<int, int>> dynamicTimeWarp(const std::vector<float>& cost, int rows, int columns);

// A median filter of odd `width` along each row, edges reflected.
void medianFilterRows(std::vector<float>& values, int rows, int columns, int width);

// Groups text tokens into words: a token that starts with a space or is
// punctuation starts a new word; bytes of a split character stay together.
std::vector<TimedWord> splitIntoWords(const WhisperTokenizer& tokenizer, const std::vector<int>& textTokens);

// Times each word of the window's text tokens from the cross-attention of
// the alignment heads: their scores over the window's audio frames are
// softmaxed, standardised per frame across tokens, median-filtered, averaged
// over heads, and the path of a dynamic time warp gives each token's first frame.
std::vector<TimedWord> alignWords(const WhisperBundle& bundle, const std::shared_ptr<const CrossKeyValues>& audio,
                                  const std::vector<int>& startTokens, const std::vector<int>& textTokens,
                                  const std::vector<float>& textProbabilities, int audioFrames);

// How long a word of the window plausibly lasts: the median of its words'
// durations that are not zero, at most 0.7 s, as the model's own toolkit
// reads it; 0 when no word has a duration.
double medianWordDuration(const std::vector<TimedWord>& words);

// Holds a sentence's closing mark, and the word after it, to twice the
// median duration: the warp hands the pause after a sentence to its full
// stop (or to the first word of the next), as the model's own toolkit
// trims it.
void trimLongWordsAtSentenceEnds(std::vector<TimedWord>& words, double medianDuration);

// Joins punctuation to its word as the model's own toolkit does: an opening
// mark or quote written alone ("(", "¿") to the word after it, a closing one
// (".", ",", "?", ")") to the word before it. The word that gave its text
// away is left empty, without tokens.
void mergePunctuation(std::vector<TimedWord>& words);

// Settles a segment's times on its words' by the model's own toolkit's
// rules. The segment's timestamps are coarse (a window that opens on a long
// silence often starts its first segment at the window's start), the words'
// are not, except where the warp stretches a word over a pause:
// - a first word that ends more than four median durations after the last
//   speech and runs long (longer than twice the median, or the first two
//   together longer than four times) is cut to twice the median;
// - the segment starts where its first word starts, unless that word starts
//   more than half a second before it (the word then starts at the
//   segment's start, at most a median before its end);
// - the segment ends where its last word ends, unless that word outlasts it
//   by more than half a second (the word then ends at the segment's end, at
//   least a median after its start).
// `lastSpeech` (seconds) is where speech was last heard before the segment;
// it moves to the segment's end.
void settleSegmentOnWords(RecognizedSegment& segment, double medianDuration, double& lastSpeech);

// Holds each word's times inside its segment's: the warp gives the window's
// trailing silence to the last word, which would then outlast its segment and
// reach into the next one.
void keepWordsInSegment(RecognizedSegment& segment);

}  // namespace brevio::whisper
