#include "platform/speech/whisper/TemperatureFallback.h"

#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WindowVoice.h"
#include "platform/speech/whisper/WindowsLog.h"
#include "platform/speech/whisper/WhisperTokenizer.h"

#include <algorithm>

namespace brevio::whisper {

namespace {

// Between two of a reading's sentences, more voice than this that no text
// covers is words left out; less is a soft onset or a tail the voice
// measure hears past a sentence's timestamps.
constexpr double kLeftOutVoice = 1.0;

// The most voice one text token of a sentence stands for: slow speech says
// two or three a second. A hot sample may read half a minute of speech as
// "Thank you." between a window's first timestamp and its last.
constexpr double kVoicePerToken = 1.0;

// The voice (by the voice measure) the reading of the window at `seek`
// passes over: between its sentences, from one sentence's closing timestamp
// to the next one's opening, and under a sentence, what its few words
// cannot have said (kVoicePerToken). What follows its last sentence is not
// passed over: the next window starts there and reads it.
double voicePassedOver(const WhisperBundle& bundle, const DecodedWindow& window, int seek,
                       const std::vector<VoicedSpan>& stretches) {
  const std::vector<TimedText> texts = timedTextsOf(bundle, window, seek);
  double passedOver = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0 && texts[i - 1].end && texts[i].start)
      passedOver += voiceBetween(stretches, *texts[i - 1].end, *texts[i].start);
    if (texts[i].start && texts[i].end) {
      const double said = kVoicePerToken * static_cast<double>(texts[i].tokens.size());
      passedOver += std::max(0.0, voiceBetween(stretches, *texts[i].start, *texts[i].end) - said);
    }
  }
  return passedOver;
}

// Whether an attempt leaves out words the first, greedy one read: it passes
// over a voiced stretch more than that one does (`greedyPassedOver`).
// Temperatures are tried to leave a loop, and a sample that passes the
// thresholds because it dropped one of the sentences said twice is no way
// out of one: where speech repeats itself every attempt compresses too
// well, and which hot sample drops a sentence, if any, turns on the least
// change in the logits.
bool leavesOutVoice(double passedOver, double greedyPassedOver) {
  return passedOver - greedyPassedOver >= kLeftOutVoice;
}

// The attempt kept when every temperature failed: of those that leave out
// no voice the greedy one read (leavesOutVoice), among those that
// did not loop (compression within its threshold) when there are any, the
// one read with the best average log-probability. The last, hottest sample
// is the likeliest to be invented.
size_t bestAttempt(const std::vector<DecodedWindow>& attempts, const std::vector<bool>& leavesOutVoice,
                   const DecodingOptions& options) {
  const auto loops = [&](const DecodedWindow& window) {
    return options.compressionRatioThreshold && window.compressionRatio > *options.compressionRatioThreshold;
  };
  bool anyUnlooped = false;
  for (size_t i = 0; i < attempts.size(); ++i) anyUnlooped = anyUnlooped || (!leavesOutVoice[i] && !loops(attempts[i]));
  std::optional<size_t> best;
  for (size_t i = 0; i < attempts.size(); ++i) {
    if (leavesOutVoice[i] || (anyUnlooped && loops(attempts[i]))) continue;
    if (!best || attempts[i].avgLogprob > attempts[*best].avgLogprob) best = i;
  }
  return best.value_or(0);
}
}  // namespace

bool needsFallback(const DecodedWindow& window, const DecodingOptions& options) {
  bool fallback = false;
  if (options.compressionRatioThreshold && window.compressionRatio > *options.compressionRatioThreshold) fallback = true;
  if (options.logProbThreshold && window.avgLogprob < *options.logProbThreshold) fallback = true;
  // A silent window is not retried: its low log-probability is expected.
  if (options.noSpeechThreshold && options.logProbThreshold && window.noSpeechProb > *options.noSpeechThreshold &&
      window.avgLogprob < *options.logProbThreshold)
    fallback = false;
  return fallback;
}

std::vector<TimedText> timedTextsOf(const WhisperBundle& bundle, const DecodedWindow& window, int seek) {
  const SpecialTokens& specials = bundle.tokenizer->specials();
  const double offset = seek * kSecondsPerFrame;
  std::vector<TimedText> texts;
  std::optional<double> lastTimestamp;
  bool inText = false;
  for (int token : window.tokens) {
    if (token < specials.endOfText) {
      if (!inText) texts.push_back({lastTimestamp, std::nullopt, {}});
      texts.back().tokens.push_back(token);
      inText = true;
      continue;
    }
    if (token < specials.timestampBegin) continue;
    lastTimestamp = offset + (token - specials.timestampBegin) * kSecondsPerTimestamp;
    if (inText) texts.back().end = lastTimestamp;
    inText = false;
  }
  return texts;
}

FallbackOutcome decodeAtTemperatures(const WhisperBundle& bundle, const std::shared_ptr<const CrossKeyValues>& audio,
                                     const std::vector<VoicedSpan>& stretches, WindowOptions& windowOptions,
                                     const std::vector<float>& temperatures, const DecodingOptions& options, int seek,
                                     const WindowDecode& decode) {
  FallbackOutcome outcome;
  std::vector<bool> leavesOut;
  double greedyPassedOver = 0;
  for (size_t attempt = 0; attempt < temperatures.size(); ++attempt) {
    if (attempt > 0 && options.cancelled.isCancelled()) break;
    windowOptions.temperature = temperatures[attempt];
    windowOptions.seed = static_cast<unsigned>(seek * 31 + static_cast<int>(attempt));
    outcome.attempts.push_back(decode ? decode(audio, windowOptions) : decodeWindow(bundle, audio, windowOptions));
    outcome.kept = attempt;
    const double passedOver = voicePassedOver(bundle, outcome.attempts.back(), seek, stretches);
    if (attempt == 0) greedyPassedOver = passedOver;
    leavesOut.push_back(leavesOutVoice(passedOver, greedyPassedOver));
    if (!needsFallback(outcome.attempts.back(), options) && !leavesOut.back()) return outcome;
  }
  outcome.kept = bestAttempt(outcome.attempts, leavesOut, options);
  if (std::find(leavesOut.begin(), leavesOut.end(), true) != leavesOut.end())
    qCDebug(lcWhisperWindows).noquote()
        << QStringLiteral("window at %1 s: %2 of %3 temperature(s) left out voice the greedy reading read; kept the "
                          "reading at %4")
               .arg(seek * kSecondsPerFrame, 0, 'f', 2)
               .arg(std::count(leavesOut.begin(), leavesOut.end(), true))
               .arg(outcome.attempts.size())
               .arg(outcome.window().temperature, 0, 'f', 1);
  return outcome;
}

std::vector<float> fallbackTemperatures(const DecodingOptions& options) {
  std::vector<float> temperatures{options.temperature};
  for (int i = 1; i <= options.temperatureFallbackCount && options.temperatureIncrementOnFallback > 0; ++i) {
    const float next = options.temperature + options.temperatureIncrementOnFallback * static_cast<float>(i);
    if (next > 1.0f + 1e-6f) break;
    temperatures.push_back(next);
  }
  return temperatures;
}
}  // namespace brevio::whisper
