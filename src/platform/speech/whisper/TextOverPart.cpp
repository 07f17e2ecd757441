#include "platform/speech/whisper/TextOverPart.h"

#include <algorithm>
#include <cmath>

namespace brevio::whisper {

namespace {

// Nats of surprise per second of voice above which text is taken for the
// window's language forced onto other sounds, on base and on a model whose
// encoding blends parts.
constexpr double kForcedSurprise = 3.5;
constexpr double kForcedSurpriseBlended = 0.8;
// Voice under which text too sparse for it says nothing, and the fewest
// tokens a second of voice in the window's language decodes to.
constexpr double kVoiceForSparseText = 2.0;
constexpr double kFewestTokensPerVoicedSecond = 1.0;

}  // namespace

TextOverPart textOverPart(const DecodedWindow& window, int timestampBegin, double windowSeconds, double from, double to) {
  const std::vector<int>& tokens = window.tokens;
  const size_t n = std::min(tokens.size(), window.probabilities.size());
  TextOverPart over;
  double sum = 0;
  const auto addRun = [&](size_t first, size_t last, double start, double end) {
    const size_t count = last - first;
    for (size_t k = 0; k < count; ++k) {
      const double at = start + (end - start) * (static_cast<double>(k) + 0.5) / static_cast<double>(count);
      if (at < from || at >= to) continue;
      over.tokens.push_back(tokens[first + k]);
      sum += std::log(std::max(double(window.probabilities[first + k]), 1e-30));
    }
  };
  const auto timeOf = [&](size_t i) { return (tokens[i] - timestampBegin) * kSecondsPerTimestamp; };
  // Runs of text between timestamps; the first run opens at the window's start.
  double start = 0;
  size_t first = 0;
  for (size_t i = 0; i < n; ++i) {
    if (tokens[i] < timestampBegin) continue;
    if (i > first) addRun(first, i, start, std::max(start, timeOf(i)));
    start = timeOf(i);
    first = i + 1;
  }
  if (n > first) addRun(first, n, start, std::max(start, windowSeconds));
  if (!over.tokens.empty()) over.meanLogProbability = sum / static_cast<double>(over.tokens.size());
  return over;
}

bool textShowsAnotherLanguage(const TextOverPart& over, double voicedSeconds, bool encodingBlendsParts) {
  if (voicedSeconds <= 0) return false;
  const double tokens = static_cast<double>(over.tokens.size());
  const double surprise = -over.meanLogProbability * tokens;
  if (surprise / voicedSeconds >= (encodingBlendsParts ? kForcedSurpriseBlended : kForcedSurprise)) return true;
  return voicedSeconds >= kVoiceForSparseText && tokens / voicedSeconds < kFewestTokensPerVoicedSecond;
}

bool textEndsBy(const DecodedWindow& window, int timestampBegin, double seconds) {
  const std::vector<int>& tokens = window.tokens;
  const auto lastText = std::find_if(tokens.rbegin(), tokens.rend(), [&](int token) { return token < timestampBegin; });
  if (lastText == tokens.rend() || lastText == tokens.rbegin()) return false;
  // The timestamp that closes the last text; any after it open no text.
  const int closing = *std::prev(lastText);
  return (closing - timestampBegin) * kSecondsPerTimestamp <= seconds;
}

}  // namespace brevio::whisper
