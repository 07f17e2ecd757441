#include "platform/speech/whisper/WhisperTranscriber.h"

#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WordAlignment.h"

#include <algorithm>
#include <cmath>

namespace brevio::whisper {

namespace {

constexpr int kFramesPerPosition = 2;
constexpr double kSecondsPerFrame = static_cast<double>(kHopLength) / kSampleRate;

std::optional<int> languageToken(const WhisperBundle& bundle, const QString& code) {
  for (const auto& language : bundle.tokenizer->specials().languages)
    if (language.first == code) return language.second;
  return std::nullopt;
}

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

void attachWords(const WhisperBundle& bundle, const std::shared_ptr<const CrossKeyValues>& audio, const WindowOptions& windowOptions,
                 const DecodedWindow& window, int audioFrames, double offset, double& lastSpeech,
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
  const std::vector<TimedWord> words =
      alignWords(bundle, audio, startSequence(bundle, plain), textTokens, probabilities, audioFrames);
  const double median = medianWordDuration(words);
  size_t next = 0;
  for (RecognizedSegment& segment : segments) {
    int remaining = 0;
    for (int token : segment.tokens) remaining += token < bundle.tokenizer->specials().endOfText ? 1 : 0;
    while (remaining > 0 && next < words.size()) {
      const TimedWord& word = words[next++];
      remaining -= static_cast<int>(word.tokens.size());
      segment.words.push_back({word.word, offset + word.start, offset + word.end, word.probability});
    }
    settleSegmentOnWords(segment, median, lastSpeech);
    keepWordsInSegment(segment);
  }
}

}  // namespace

std::vector<float> fallbackTemperatures(const DecodingOptions& options) {
  std::vector<float> temperatures{options.temperature};
  for (int i = 1; i <= options.temperatureFallbackCount && options.temperatureIncrementOnFallback > 0; ++i) {
    const float next = options.temperature + options.temperatureIncrementOnFallback * static_cast<float>(i);
    if (next > 1.0f + 1e-6f) break;
    temperatures.push_back(next);
  }
  return temperatures;
}

TranscriptionResult transcribeSamples(const WhisperBundle& bundle, const std::vector<float>& samples,
                                      const DecodingOptions& options, std::atomic<double>* progress,
                                      std::vector<WindowTrace>* trace) {
  const WhisperDimensions& dims = bundle.model.dimensions();
  const LogMel mel = logMelSpectrogram(samples, dims.melBins, kWindowSamples);
  const int contentFrames = mel.frames - kWindowFrames;
  TranscriptionResult result;
  result.timings.inputAudioSeconds = static_cast<double>(samples.size()) / kSampleRate;

  WindowOptions windowOptions;
  windowOptions.translate = options.translate;
  windowOptions.withoutTimestamps = options.withoutTimestamps;
  windowOptions.cancelled = options.cancelled;
  windowOptions.promptTokens.assign(options.promptTokens.begin(), options.promptTokens.end());
  windowOptions.sampleLength = options.sampleLength;
  windowOptions.maxInitialTimestamp = options.maxInitialTimestamp.value_or(1.0f);
  windowOptions.suppressBlank = true;
  windowOptions.suppressTokens.assign(options.suppressTokens.begin(), options.suppressTokens.end());
  const bool multilingual = !bundle.tokenizer->specials().languages.isEmpty();
  if (multilingual) {
    if (options.language && !options.language->isEmpty()) {
      windowOptions.languageToken = languageToken(bundle, *options.language);
      if (!windowOptions.languageToken)
        throw RecognizerError(QStringLiteral("The speech model does not know the language \"%1\".")
                                  .arg(*options.language)
                                  .toStdString());
      result.language = *options.language;
    }
  } else {
    result.language = QStringLiteral("en");
  }
  const std::vector<float> temperatures = fallbackTemperatures(options);

  int seek = 0;
  int segmentId = 0;
  double lastSpeech = 0;
  while (seek < contentFrames && !options.cancelled.isCancelled()) {
    const int windowStart = seek;
    const double offset = seek * kSecondsPerFrame;
    const int windowFrames = std::min(kWindowFrames, contentFrames - seek);
    // A window that runs past the audio is padded with zeros of the scaled
    // log-mel, as Whisper's own transcribe() pads the windows it decodes,
    // rather than the log-mel of silence: short takes and short last windows
    // read no more words wrong that way, and a few fewer (the short-take and
    // final-pass accuracy benchmarks).
    const std::vector<float> encoded =
        bundle.lastEncoding->encode(bundle.model, mel.window(seek, contentFrames), options.cancelled);
    if (encoded.empty()) break;  // cancelled inside the encoder
    const std::shared_ptr<const CrossKeyValues> audio = bundle.model.crossKeyValues(encoded);
    if (multilingual && !windowOptions.languageToken) {
      const auto logprobs = languageLogProbabilities(bundle, audio);
      const auto best = std::max_element(logprobs.begin(), logprobs.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
      result.language = best->first;
      windowOptions.languageToken = languageToken(bundle, best->first);
    }
    if (options.cancelled.isCancelled()) break;
    DecodedWindow window;
    for (size_t attempt = 0; attempt < temperatures.size(); ++attempt) {
      if (attempt > 0 && options.cancelled.isCancelled()) break;
      windowOptions.temperature = temperatures[attempt];
      windowOptions.seed = static_cast<unsigned>(seek * 31 + static_cast<int>(attempt));
      window = decodeWindow(bundle, audio, windowOptions);
      if (!needsFallback(window, options)) break;
    }
    if (options.cancelled.isCancelled()) break;  // a window cut short is not text
    bool silent = options.noSpeechThreshold && window.noSpeechProb > *options.noSpeechThreshold;
    if (silent && options.logProbThreshold && window.avgLogprob > *options.logProbThreshold) silent = false;
    if (trace) trace->push_back({offset, window, silent});
    if (silent) {
      seek += windowFrames;
      if (progress) progress->store(std::min(1.0, static_cast<double>(seek) / std::max(1, contentFrames)));
      continue;
    }
    const int timestampBegin = bundle.tokenizer->specials().timestampBegin;
    const std::vector<int>& tokens = window.tokens;
    const auto isTimestamp = [&](size_t i) { return tokens[i] >= timestampBegin; };
    const size_t n = tokens.size();
    const bool singleTimestampEnding = n >= 2 && !isTimestamp(n - 2) && isTimestamp(n - 1);
    std::vector<size_t> cuts;
    for (size_t i = 1; i < n; ++i)
      if (isTimestamp(i - 1) && isTimestamp(i)) cuts.push_back(i);
    QVector<RecognizedSegment> segments;
    if (!cuts.empty()) {
      if (singleTimestampEnding) cuts.push_back(n);
      size_t lastCut = 0;
      for (size_t cut : cuts) {
        const double start = offset + (tokens[lastCut] - timestampBegin) * kSecondsPerTimestamp;
        const double end = offset + (tokens[cut - 1] - timestampBegin) * kSecondsPerTimestamp;
        segments.push_back(makeSegment(bundle, window, lastCut, cut, start, end));
        lastCut = cut;
      }
      if (singleTimestampEnding) {
        seek += windowFrames;
      } else {
        seek += (tokens[lastCut - 1] - timestampBegin) * kFramesPerPosition;
      }
    } else {
      double duration = windowFrames * kSecondsPerFrame;
      for (size_t i = n; i-- > 0;) {
        if (!isTimestamp(i)) continue;
        if (tokens[i] != timestampBegin) duration = (tokens[i] - timestampBegin) * kSecondsPerTimestamp;
        break;
      }
      if (n > 0) segments.push_back(makeSegment(bundle, window, 0, n, offset, offset + duration));
      seek += windowFrames;
    }
    if (options.wordTimestamps && !segments.isEmpty())
      attachWords(bundle, audio, windowOptions, window, windowFrames, offset, lastSpeech, segments);
    for (RecognizedSegment& segment : segments) {
      segment.id = segmentId++;
      result.segments.push_back(segment);
    }
    // The timestamp rules make every cut advance; never loop on a window.
    if (seek <= windowStart) seek = windowStart + windowFrames;
    if (progress) progress->store(std::min(1.0, static_cast<double>(seek) / std::max(1, contentFrames)));
  }
  QStringList texts;
  for (const RecognizedSegment& segment : result.segments) texts << segment.text;
  result.text = texts.join(QString()).trimmed();
  return result;
}

}  // namespace brevio::whisper
