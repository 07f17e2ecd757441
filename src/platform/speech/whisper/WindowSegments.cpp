#include "platform/speech/whisper/WindowSegments.h"

#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WindowVoice.h"
#include "platform/speech/whisper/WhisperTokenizer.h"
#include "platform/speech/whisper/WordAlignment.h"

#include <algorithm>
#include <cmath>

namespace brevio::whisper {

namespace {

constexpr int kFramesPerPosition = 2;

RecognizedSegment makeSegment(const WhisperBundle& bundle, const DecodedWindow& window, size_t from, size_t to,
                              double start, double end) {
  RecognizedSegment segment;
  segment.start = start;
  segment.end = end;
  QVector<int> text;
  for (size_t i = from; i < to; ++i) {
    segment.tokens.push_back(window.tokens[i]);
    if (window.tokens[i] < bundle.tokenizer->specials().endOfText) text.push_back(window.tokens[i]);
  }
  segment.text = bundle.tokenizer->decode(text);
  segment.avgLogprob = window.avgLogprob;
  segment.compressionRatio = window.compressionRatio;
  segment.noSpeechProb = window.noSpeechProb;
  return segment;
}

double roundedToHundredths(double seconds) { return std::round(seconds * 100) / 100; }
}  // namespace

WindowCut cutIntoSegments(const WhisperBundle& bundle, const DecodedWindow& window, int seek, int windowFrames) {
  const double offset = seek * kSecondsPerFrame;
  const int timestampBegin = bundle.tokenizer->specials().timestampBegin;
  const std::vector<int>& tokens = window.tokens;
  const auto isTimestamp = [&](size_t i) { return tokens[i] >= timestampBegin; };
  const size_t n = tokens.size();
  WindowCut cut;
  cut.closed = n >= 2 && !isTimestamp(n - 2) && isTimestamp(n - 1);
  cut.nextSeek = seek + windowFrames;
  cut.by = QStringLiteral("the window's end");
  std::vector<size_t> ends;
  for (size_t i = 1; i < n; ++i)
    if (isTimestamp(i - 1) && isTimestamp(i)) ends.push_back(i);
  if (ends.empty()) {
    double duration = windowFrames * kSecondsPerFrame;
    for (size_t i = n; i-- > 0;) {
      if (!isTimestamp(i)) continue;
      if (tokens[i] != timestampBegin) duration = (tokens[i] - timestampBegin) * kSecondsPerTimestamp;
      break;
    }
    if (n > 0) cut.segments.push_back(makeSegment(bundle, window, 0, n, offset, offset + duration));
    return cut;
  }
  if (cut.closed) ends.push_back(n);
  size_t from = 0;
  for (size_t end : ends) {
    cut.segments.push_back(makeSegment(bundle, window, from, end, offset + (tokens[from] - timestampBegin) * kSecondsPerTimestamp,
                                       offset + (tokens[end - 1] - timestampBegin) * kSecondsPerTimestamp));
    from = end;
  }
  // Without a closing timestamp the text after the last complete segment is
  // unfinished: the next window reads it again.
  if (!cut.closed) {
    cut.nextSeek = seek + (tokens[from - 1] - timestampBegin) * kFramesPerPosition;
    cut.by = QStringLiteral("the last timestamp");
  }
  return cut;
}

void attachWords(const WhisperBundle& bundle, const std::shared_ptr<const CrossKeyValues>& audio, const WindowOptions& windowOptions,
                 const DecodedWindow& window, int audioFrames, double offset, double lastSpeech,
                 QVector<RecognizedSegment>& segments) {
  std::vector<int> textTokens;
  std::vector<float> probabilities;
  for (size_t i = 0; i < window.tokens.size(); ++i) {
    if (window.tokens[i] >= bundle.tokenizer->specials().endOfText) continue;
    textTokens.push_back(window.tokens[i]);
    probabilities.push_back(window.probabilities[i]);
  }
  WindowOptions plain = windowOptions;
  plain.promptTokens.clear();
  plain.withoutTimestamps = false;
  std::vector<TimedWord> words =
      alignWords(bundle, audio, startSequence(bundle, plain), textTokens, probabilities, audioFrames);
  const double median = medianWordDuration(words);
  trimLongWordsAtSentenceEnds(words, median);
  mergePunctuation(words);
  size_t next = 0;
  for (RecognizedSegment& segment : segments) {
    int remaining = 0;
    for (int token : segment.tokens) remaining += token < bundle.tokenizer->specials().endOfText ? 1 : 0;
    while (remaining > 0 && next < words.size()) {
      const TimedWord& word = words[next++];
      remaining -= static_cast<int>(word.tokens.size());
      if (word.word.isEmpty()) continue;  // its punctuation went to a neighbour
      segment.words.push_back({word.word, roundedToHundredths(offset + word.start), roundedToHundredths(offset + word.end),
                               word.probability});
    }
    settleSegmentOnWords(segment, median, lastSpeech);
  }
}

std::optional<double> speechEnd(const QVector<RecognizedSegment>& segments) {
  for (auto segment = segments.crbegin(); segment != segments.crend(); ++segment)
    if (!segment->words.isEmpty()) return segment->words.back().end;
  if (segments.isEmpty()) return std::nullopt;
  return segments.back().end;
}

void holdWithin(QVector<RecognizedSegment>& segments, double limit) {
  for (RecognizedSegment& segment : segments) {
    segment.end = std::min(segment.end, limit);
    segment.start = std::min(segment.start, segment.end);
    keepWordsInSegment(segment);
  }
}

void clearEmptySegments(QVector<RecognizedSegment>& segments) {
  for (RecognizedSegment& segment : segments) {
    if (segment.start != segment.end && !segment.text.trimmed().isEmpty()) continue;
    segment.text.clear();
    segment.tokens.clear();
    segment.words.clear();
  }
}

bool voiceUnder(const RecognizedSegment& segment, const std::vector<VoicedSpan>& stretches) {
  if (segment.words.isEmpty()) return voiceWithin(stretches, segment.start, segment.end);
  return std::any_of(segment.words.begin(), segment.words.end(),
                     [&](const RecognizedWord& word) { return voiceWithin(stretches, word.start, word.end); });
}
}  // namespace brevio::whisper
