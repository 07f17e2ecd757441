#include "FixedWindowReading.h"

#include "LoadReadings.h"
#include "platform/speech/whisper/BatchedDecoder.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/StretchedTranscription.h"
#include "platform/speech/whisper/WhisperRecognizer.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>

namespace brevio::bench {

using namespace brevio::whisper;

namespace {

// The transcriber's rules for the final pass's options: an attempt fails on
// compression or log-probability unless it is silence; the kept attempt is
// the first that passes, else the surest that does not loop; a window is
// silence when the model says so and read it without confidence.
bool failsThresholds(const DecodedWindow& attempt) {
  const bool silent = attempt.noSpeechProb > 0.6f && attempt.avgLogprob < -1.0f;
  return !silent && (attempt.compressionRatio > 2.4f || attempt.avgLogprob < -1.0f);
}

const DecodedWindow& keptAttempt(const std::vector<DecodedWindow>& attempts) {
  if (!failsThresholds(attempts.back())) return attempts.back();
  const DecodedWindow* best = nullptr;
  for (const DecodedWindow& attempt : attempts)
    if (attempt.compressionRatio <= 2.4f && (!best || attempt.avgLogprob > best->avgLogprob)) best = &attempt;
  return best ? *best : attempts.back();
}

bool readAsSilence(const DecodedWindow& kept) { return kept.noSpeechProb > 0.6f && !(kept.avgLogprob > -1.0f); }

// What a window's reading settles: the text of its complete segments, and
// where its unfinished text starts when it has some (then read again from
// there, as the transcriber reads it again from its last timestamp), or
// where the voice goes on after a closing timestamp.
struct Settled {
  QString text;
  std::optional<double> rest;
};

Settled settle(const WhisperBundle& bundle, const std::vector<float>& samples, const DecodedWindow& kept,
               const Window& window) {
  const SpecialTokens& specials = bundle.tokenizer->specials();
  const std::vector<int>& tokens = kept.tokens;
  const auto isTimestamp = [&](size_t i) { return tokens[i] >= specials.timestampBegin; };
  const size_t n = tokens.size();
  const bool closed = n >= 2 && !isTimestamp(n - 2) && isTimestamp(n - 1);
  size_t lastPair = 0;
  for (size_t i = 1; i < n; ++i)
    if (isTimestamp(i - 1) && isTimestamp(i)) lastPair = i;
  const auto textOf = [&](size_t count) {
    return bundle.tokenizer->decode(QVector<int>(tokens.begin(), tokens.begin() + long(count))).trimmed();
  };
  // A single timestamp closes the window's speech; the voice after it, if
  // any, is read from where it starts.
  if (closed) {
    const double end = window.start + (tokens[n - 1] - specials.timestampBegin) * kSecondsPerTimestamp;
    const std::optional<double> voice = voiceAfter(voicedStretches(samples, window.start, window.end), end);
    if (voice && *voice < window.end - 0.3 && *voice > window.start + 0.5) return {textOf(n), *voice};
    return {textOf(n), std::nullopt};
  }
  if (lastPair == 0) return {textOf(n), std::nullopt};
  const double rest = window.start + (tokens[lastPair - 1] - specials.timestampBegin) * kSecondsPerTimestamp;
  if (rest < window.start + 0.5 || rest > window.end - 0.3) return {textOf(n), std::nullopt};
  return {textOf(lastPair), rest};
}

Window windowOf(const Window& stretch) { return {stretch.start, std::min(stretch.end, stretch.start + 30.0)}; }

}  // namespace

std::vector<Window> windowsAtPauses(const std::vector<float>& samples) {
  const StretchCut cut{.pause = 0.5, .shortest = 5.0, .longest = 30.0};
  std::vector<Window> windows;
  for (const SampleSpan& span : stretchesBetweenPauses(samples, cut))
    windows.push_back({double(span.from) / kSampleRate, double(span.to) / kSampleRate});
  return windows;
}

std::shared_ptr<const CrossKeyValues> encodedWindow(const WhisperBundle& bundle, const std::vector<float>& samples,
                                                    const Window& window) {
  const auto at = [&](double seconds) { return std::min(samples.size(), size_t(seconds * kSampleRate)); };
  const std::vector<float> slice(samples.begin() + long(at(window.start)), samples.begin() + long(at(window.end)));
  const LogMel mel = logMelSpectrogram(slice, bundle.model.dimensions().melBins, kWindowSamples);
  return bundle.model.crossKeyValues(bundle.model.encode(mel.window(0, mel.frames - kWindowFrames)));
}

FixedReading readFixedWindows(const WhisperBundle& bundle, const std::vector<float>& samples,
                              const std::vector<Window>& windows, const DecodingOptions& options, int batchSize) {
  FixedReading reading;
  std::vector<QStringList> pieces(windows.size());
  std::vector<std::pair<size_t, Window>> pending;
  for (size_t w = 0; w < windows.size(); ++w) pending.push_back({w, windows[w]});
  const FallbackTest fallsBack = [](size_t, const DecodedWindow& attempt) { return failsThresholds(attempt); };
  while (!pending.empty()) {
    ++reading.rounds;
    QElapsedTimer timer;
    timer.start();
    std::vector<BatchedWindow> batch;
    for (const auto& [index, stretch] : pending) {
      BatchedWindow decoded;
      decoded.audio = encodedWindow(bundle, samples, windowOf(stretch));
      const QVector<QPair<QString, float>> languages = languageLogProbabilities(bundle, decoded.audio);
      const auto best = std::max_element(languages.begin(), languages.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
      for (const auto& [code, token] : bundle.tokenizer->specials().languages)
        if (best != languages.end() && code == best->first) decoded.options.languageToken = token;
      decoded.options.sampleLength = options.sampleLength;
      decoded.options.maxInitialTimestamp = options.maxInitialTimestamp.value_or(1.0f);
      decoded.temperatures = fallbackTemperatures(options);
      decoded.firstSeed = unsigned(stretch.start / kSecondsPerTimestamp) * 31;
      reading.ownBytes = decoded.audio->bytes();
      batch.push_back(decoded);
    }
    reading.encoding += secondsSince(timer);
    timer.restart();
    const std::vector<std::vector<DecodedWindow>> attempts = decodeWindowsTogether(bundle, batch, fallsBack, batchSize);
    reading.decoding += secondsSince(timer);
    reading.decodes += pending.size();
    std::vector<std::pair<size_t, Window>> next;
    for (size_t i = 0; i < pending.size(); ++i) {
      for (const DecodedWindow& attempt : attempts[i]) reading.tokens += attempt.tokens.size() + 1;
      const DecodedWindow& kept = keptAttempt(attempts[i]);
      if (readAsSilence(kept)) continue;
      const auto& [index, stretch] = pending[i];
      const Window window = windowOf(stretch);
      const Settled settled = settle(bundle, samples, kept, window);
      pieces[index] << settled.text;
      // The rest of the stretch goes on from the unfinished text, else from the window's end.
      const double from = settled.rest.value_or(window.end);
      if (from < stretch.end - 0.3) next.push_back({index, {from, stretch.end}});
    }
    pending = std::move(next);
  }
  QStringList texts;
  for (const QStringList& piece : pieces) texts << piece;
  reading.text = texts.join(u' ');
  return reading;
}

}  // namespace brevio::bench
