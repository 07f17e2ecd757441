#include "platform/speech/whisper/PromptGuard.h"

#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/PreviousTextPrompt.h"
#include "platform/speech/whisper/WindowVoice.h"
#include "platform/speech/whisper/WindowsLog.h"
#include "platform/speech/whisper/WhisperTokenizer.h"

#include <algorithm>
#include <cmath>

namespace brevio::whisper {

namespace {

// The text of the prompt tokens, without the markers between them.
QString promptText(const WhisperBundle& bundle, const std::vector<int>& tokens) {
  QVector<int> text;
  for (int token : tokens)
    if (token < bundle.tokenizer->specials().endOfText) text.push_back(token);
  return bundle.tokenizer->decode(text);
}

// The reading's sentences (the text between timestamps of the window at
// `seek`), each with whether the voice measure hears voice under it; the
// unfinished text after the last timestamp is no sentence.
QVector<ReadSentence> sentencesOf(const WhisperBundle& bundle, const DecodedWindow& window, int seek,
                                  const std::vector<VoicedSpan>& stretches) {
  QVector<ReadSentence> sentences;
  for (const TimedText& text : timedTextsOf(bundle, window, seek))
    if (text.start && text.end)
      sentences.push_back({bundle.tokenizer->decode(text.tokens), voiceWithin(stretches, *text.start, *text.end)});
  return sentences;
}
}  // namespace

FallbackOutcome decodeWithFallback(const WhisperBundle& bundle, const std::shared_ptr<const CrossKeyValues>& audio,
                                   const GuardedWindow& guarded, WindowOptions& windowOptions,
                                   const std::vector<float>& temperatures, const DecodingOptions& options, int seek,
                                   const WindowDecode& decode) {
  FallbackOutcome outcome =
      decodeAtTemperatures(bundle, audio, guarded.stretches, windowOptions, temperatures, options, seek, decode);
  const std::vector<int> alone(options.promptTokens.begin(), options.promptTokens.end());
  if (!options.guardPreviousText || windowOptions.promptTokens == alone || options.cancelled.isCancelled())
    return outcome;
  const DecodedWindow& window = outcome.window();
  const QString prompt = promptText(bundle, windowOptions.promptTokens);
  const bool copies = repeatsPrompt(window.text, prompt) ||
                      inventsFromPrompt(sentencesOf(bundle, window, seek, guarded.stretches), prompt);
  const PromptedReading reading{outcome.attempts.size(), weakestSentence(bundle, window), copies, window.noSpeechProb};
  if (!readAgainWithoutPreviousText(reading) && !guarded.opensAfterQuiet) return outcome;
  WindowOptions fresh = windowOptions;
  fresh.promptTokens = alone;
  FallbackOutcome unprompted =
      decodeAtTemperatures(bundle, audio, guarded.stretches, fresh, temperatures, options, seek, decode);
  if (!keepsReadingWithoutPreviousText(reading, unprompted.window().noSpeechProb)) return outcome;
  qCDebug(lcWhisperWindows).noquote()
      << QStringLiteral("the text before the window at %1 s left out of its prompt: read at %2 temperature(s), "
                        "weakest sentence %3, no-speech %4 against %5 without it%6")
             .arg(seek * kSecondsPerFrame, 0, 'f', 2)
             .arg(reading.temperaturesTried)
             .arg(reading.weakestSentence, 0, 'f', 2)
             .arg(reading.noSpeech, 0, 'f', 3)
             .arg(unprompted.window().noSpeechProb, 0, 'f', 3)
             .arg(reading.repeatsPrompt ? QStringLiteral(", repeats it") : QString());
  windowOptions.promptTokens = alone;
  unprompted.readWithoutPreviousText = true;
  return unprompted;
}

float weakestSentence(const WhisperBundle& bundle, const DecodedWindow& window) {
  const int endOfText = bundle.tokenizer->specials().endOfText;
  float weakest = 0;
  double sum = 0;
  int count = 0;
  const auto close = [&] {
    if (count >= 3) weakest = std::min(weakest, float(sum / count));
    sum = 0;
    count = 0;
  };
  for (size_t i = 0; i < window.tokens.size() && i < window.probabilities.size(); ++i) {
    if (window.tokens[i] >= endOfText) {
      close();
      continue;
    }
    sum += std::log(std::max(1e-9, double(window.probabilities[i])));
    ++count;
  }
  close();
  return weakest;
}
}  // namespace brevio::whisper
