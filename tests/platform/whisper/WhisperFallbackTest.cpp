// The per-window decisions around the greedy decode: temperature fallback
// on the compression-ratio and log-probability thresholds and the attempt
// kept when all fail, skipping a window the model finds silent, and where
// voice resumes after a window's last word.
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "platform/whisper/TinyWhisperModel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace brevio::whisper {
namespace {

WhisperBundle& tinyBundle() {
  static const std::shared_ptr<WhisperBundle> bundle = [] {
    const QString folder = test::makeTempFolder(QStringLiteral("fallback-model"));
    test::writeTinyWhisperModel(folder);
    return loadCheckpoint(folder);
  }();
  return *bundle;
}

// A sound that moves between two pitches every twentieth of a second and
// rises and falls by 10 dB every tenth, as syllables do: voice to the voice
// measure, which hears none in a steady tone or a held one.
float syllables(size_t i, size_t from = 0) {
  const double pitch = ((i - from) / (kSampleRate / 20)) % 2 == 0 ? 0.2 : 0.45;
  const float level = ((i - from) / (kSampleRate / 10)) % 2 == 0 ? 1.0f : 0.3f;
  return level * static_cast<float>(std::sin(pitch * static_cast<double>(i)));
}

std::vector<float> tone(double seconds) {
  std::vector<float> samples(static_cast<size_t>(seconds * kSampleRate));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * syllables(i);
  return samples;
}

std::vector<float> steadyTone(double seconds) {
  std::vector<float> samples(static_cast<size_t>(seconds * kSampleRate));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * static_cast<float>(std::sin(0.2 * static_cast<double>(i)));
  return samples;
}

TEST(TemperatureFallback, TemperaturesRiseByTheIncrementUpToOne) {
  DecodingOptions options;
  EXPECT_EQ(fallbackTemperatures(options), (std::vector<float>{0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f}));
  options.temperatureFallbackCount = 2;
  EXPECT_EQ(fallbackTemperatures(options), (std::vector<float>{0.0f, 0.2f, 0.4f}));
  options.temperatureFallbackCount = 0;
  EXPECT_EQ(fallbackTemperatures(options), (std::vector<float>{0.0f}));
}

struct WindowCase {
  const char* what;
  std::optional<float> compressionRatio;
  std::optional<float> logProb;
  std::optional<float> noSpeech;
  float hottestTried;
  bool expectedSilent;
};

TEST(TemperatureFallback, ThresholdsDecideRetriesAndSilence) {
  const std::vector<WindowCase> cases = {
      {"no thresholds: greedy is kept", std::nullopt, std::nullopt, std::nullopt, 0.0f, false},
      {"log-probability never good enough: every temperature is tried", std::nullopt, 1.0f, std::nullopt, 1.0f, false},
      {"text always too repetitive: every temperature is tried", 0.01f, std::nullopt, std::nullopt, 1.0f, false},
      {"thresholds met: greedy is kept", 1000.0f, -1000.0f, std::nullopt, 0.0f, false},
      {"silent window: no retry, skipped", std::nullopt, 1.0f, 0.0f, 0.0f, true},
      {"confident text outweighs the silence guess", std::nullopt, -1000.0f, 0.0f, 0.0f, false},
  };
  for (const WindowCase& c : cases) {
    DecodingOptions options;
    options.language.emplace(QStringLiteral("en"));
    options.sampleLength = 12;
    options.compressionRatioThreshold = c.compressionRatio;
    options.logProbThreshold = c.logProb;
    options.noSpeechThreshold = c.noSpeech;
    std::vector<WindowTrace> trace;
    const TranscriptionResult result = transcribeSamples(tinyBundle(), tone(4), options, nullptr, &trace);
    ASSERT_FALSE(trace.empty()) << c.what;
    const std::vector<DecodedWindow>& attempts = trace.front().attempts;
    ASSERT_FALSE(attempts.empty()) << c.what;
    EXPECT_FLOAT_EQ(attempts.back().temperature, c.hottestTried) << c.what;
    // Kept: the attempt that passed, else the one read best of those that do
    // not loop (of all when every one loops).
    const auto loops = [&](const DecodedWindow& w) { return c.compressionRatio && w.compressionRatio > *c.compressionRatio; };
    const bool anyUnlooped = std::any_of(attempts.begin(), attempts.end(), [&](const auto& w) { return !loops(w); });
    float best = -INFINITY;
    for (const DecodedWindow& attempt : attempts)
      if (!(anyUnlooped && loops(attempt))) best = std::max(best, attempt.avgLogprob);
    EXPECT_FLOAT_EQ(trace.front().decoded.avgLogprob, best) << c.what;
    EXPECT_EQ(trace.front().skippedAsSilence, c.expectedSilent) << c.what;
    EXPECT_EQ(result.segments.isEmpty(), c.expectedSilent) << c.what;
  }
}

// Four sentences of voice, 5 s each, with 1.5 s of quiet before each.
std::vector<float> fourSentences() {
  std::vector<float> samples(static_cast<size_t>(27 * kSampleRate), 0.0f);
  for (int sentence = 0; sentence < 4; ++sentence) {
    const size_t from = static_cast<size_t>((1.5 + 6.5 * sentence) * kSampleRate);
    for (size_t i = from; i < from + 5 * kSampleRate; ++i) samples[i] = 0.3f * syllables(i, from);
  }
  return samples;
}

int timestampAt(double seconds) {
  return tinyBundle().tokenizer->specials().timestampBegin + static_cast<int>(std::lround(seconds / 0.02));
}

void append(DecodedWindow& window, const std::vector<int>& tokens) {
  for (const int token : tokens) {
    window.tokens.push_back(token);
    window.probabilities.push_back(0.9f);
  }
}

// A sentence of fourSentences() as ten tokens of its letter, two a second.
QString sentenceText(int sentence) { return QString(10, QChar(u'A' + sentence)); }

// A reading of fourSentences() as the given sentences (indices), each
// between the timestamps of its voice.
DecodedWindow readingOf(const std::vector<int>& sentences, float compression, float logProb) {
  DecodedWindow window;
  for (const int sentence : sentences) {
    const double start = 1.5 + 6.5 * sentence;
    append(window, {timestampAt(start)});
    append(window, std::vector<int>(10, int('A') + sentence));
    append(window, {timestampAt(start + 5.0)});
  }
  window.compressionRatio = compression;
  window.avgLogprob = logProb;
  return window;
}

// A reading of all of fourSentences() as one sentence of two tokens.
DecodedWindow twoTokensAcross(float compression, float logProb) {
  DecodedWindow window;
  append(window, {timestampAt(1.5), int('T'), int('Y'), timestampAt(26.5)});
  window.compressionRatio = compression;
  window.avgLogprob = logProb;
  return window;
}

struct HotterReading {
  const char* what;
  DecodedWindow hotter;  // what every attempt above temperature 0 reads
  bool kept;             // in the greedy one's stead
};

// Speech that says two sentences twice compresses too well at every
// temperature, the greedy reading too. A hot sample that passes the
// thresholds because it left out one of the repeats, or read them all as a
// word or two, is not kept: it is as much a loop's way out as the next
// sample that does not, and which one a pass draws turns on the least change
// in the logits (the thread count of the bf16 products). A hot reading that
// leaves out nothing, or stops early and leaves the rest to the next window,
// is kept as ever.
TEST(TemperatureFallback, AHotterReadingThatLeavesOutVoiceTheGreedyOneReadIsNotKept) {
  const std::vector<HotterReading> cases = {
      {"leaves out the third sentence", readingOf({0, 1, 3}, 1.99f, -0.41f), false},
      {"leaves out the middle two", readingOf({0, 3}, 1.2f, -0.5f), false},
      {"reads all four as two tokens", twoTokensAcross(0.58f, -2.9f), false},
      {"reads all four without looping", readingOf({0, 1, 2, 3}, 1.5f, -0.3f), true},
      {"stops after the second", readingOf({0, 1}, 1.43f, -0.62f), true}};
  for (const HotterReading& c : cases) {
    const DecodedWindow greedy = readingOf({0, 1, 2, 3}, 2.74f, -0.11f);
    DecodingOptions options;
    options.language.emplace(QStringLiteral("en"));
    WalkShare share;
    share.decode = [&](const std::shared_ptr<const CrossKeyValues>&, const WindowOptions& windowOptions) {
      DecodedWindow read = windowOptions.temperature == 0.0f ? greedy : c.hotter;
      read.temperature = windowOptions.temperature;
      return read;
    };
    std::vector<WindowTrace> trace;
    const TranscriptionResult result = transcribeSamples(tinyBundle(), fourSentences(), options, nullptr, &trace, share);
    ASSERT_FALSE(trace.empty()) << c.what;
    const WindowTrace& first = trace.front();
    EXPECT_EQ(first.decoded.tokens, c.kept ? c.hotter.tokens : greedy.tokens) << c.what;
    EXPECT_FLOAT_EQ(first.decoded.temperature, c.kept ? 0.2f : 0.0f) << c.what;
    // Not kept, every temperature was tried for a reading that leaves out nothing.
    EXPECT_EQ(first.attempts.size(), c.kept ? 2u : fallbackTemperatures(options).size()) << c.what;
    EXPECT_FALSE(first.skippedAsSilence) << c.what;
    ASSERT_FALSE(result.segments.isEmpty()) << c.what;
    EXPECT_EQ(result.segments.front().text, sentenceText(0)) << c.what;
  }
}

// A window the voice measure hears no voice in is silence, whatever the
// model would read there and however sure it is: a model whose no-speech
// guess is near zero on everything reads silence and noise as words. So
// such a window is neither encoded nor decoded, only traced as skipped,
// while a window with voice is read.
TEST(TemperatureFallback, AWindowWithoutVoiceIsSkippedUnread) {
  DecodingOptions options;
  options.language.emplace(QStringLiteral("en"));
  options.sampleLength = 12;
  for (const auto& [what, samples, voiced] : {std::tuple{"digital silence", std::vector<float>(4 * kSampleRate, 0.0f), false},
                                              std::tuple{"a steady tone", steadyTone(4), false},
                                              std::tuple{"voice", tone(4), true}}) {
    const auto counted = std::make_shared<EncodedWindowMemo>();
    const std::shared_ptr<EncodedWindowMemo> kept = std::exchange(tinyBundle().lastEncoding, counted);
    std::vector<WindowTrace> trace;
    const TranscriptionResult result = transcribeSamples(tinyBundle(), samples, options, nullptr, &trace);
    tinyBundle().lastEncoding = kept;
    ASSERT_EQ(trace.size(), 1u) << what;
    EXPECT_EQ(counted->encodings(), voiced ? 1u : 0u) << what;
    EXPECT_EQ(trace.front().decoded.tokens.empty(), !voiced) << what;
    if (!voiced) {
      EXPECT_TRUE(trace.front().skippedAsSilence) << what;
      EXPECT_TRUE(result.segments.isEmpty()) << what;
    }
  }
}

// A decode nobody waits for (a preview at key-up) stops before its next
// window instead of holding the model for the rest of the take.
TEST(TemperatureFallback, ACancelledDecodeStopsBeforeTheNextWindow) {
  DecodingOptions options;
  options.language = QStringLiteral("en");
  options.sampleLength = 12;
  std::vector<WindowTrace> whole;
  transcribeSamples(tinyBundle(), tone(65), options, nullptr, &whole);
  ASSERT_GE(whole.size(), 2u);
  CancellationSource keyUp;
  keyUp.cancel();
  options.cancelled = keyUp.token();
  std::vector<WindowTrace> cut;
  const TranscriptionResult result = transcribeSamples(tinyBundle(), tone(65), options, nullptr, &cut);
  EXPECT_TRUE(cut.empty());
  EXPECT_TRUE(result.segments.isEmpty());
}

// Every window a pass reads its language on, or part by part, and decodes is
// encoded once: the same pass again, on the model's kept encodings, encodes
// nothing and reads the very same text.
TEST(TemperatureFallback, APassOverWindowsAlreadyEncodedReadsTheSameTextWithoutEncodingAgain) {
  const QString folder = test::makeTempFolder(QStringLiteral("encodings-model"));
  test::writeTinyWhisperModel(folder);
  const std::shared_ptr<WhisperBundle> bundle = loadCheckpoint(folder);
  DecodingOptions options;
  options.language = QStringLiteral("en");
  options.detectLanguage = true;
  options.sampleLength = 12;
  std::vector<WindowTrace> first;
  const TranscriptionResult fresh = transcribeSamples(*bundle, tone(45), options, nullptr, &first);
  const size_t encodings = bundle->lastEncoding->encodings();
  ASSERT_GE(first.size(), 2u);
  ASSERT_LE(encodings, EncodedWindowMemo::kKeptWindows);
  const TranscriptionResult again = transcribeSamples(*bundle, tone(45), options);
  EXPECT_EQ(bundle->lastEncoding->encodings(), encodings);
  ASSERT_EQ(again.segments.size(), fresh.segments.size());
  for (qsizetype i = 0; i < fresh.segments.size(); ++i) {
    EXPECT_EQ(again.segments[i].text, fresh.segments[i].text);
    EXPECT_EQ(again.segments[i].start, fresh.segments[i].start);
  }
  EXPECT_EQ(again.language, fresh.language);
}

TEST(TemperatureFallback, SamplingAboveZeroIsSeededAndDiffersFromGreedy) {
  const WhisperBundle& bundle = tinyBundle();
  const LogMel mel = logMelSpectrogram(tone(4), 80, kWindowSamples);
  const auto audio = bundle.model.crossKeyValues(bundle.model.encode(mel.window(0)));
  WindowOptions options;
  options.languageToken = bundle.tokenizer->specials().startOfTranscript + 1;
  options.sampleLength = 30;
  const DecodedWindow greedy = decodeWindow(bundle, audio, options);
  options.temperature = 1.0f;
  options.seed = 5;
  const DecodedWindow sampled = decodeWindow(bundle, audio, options);
  EXPECT_EQ(decodeWindow(bundle, audio, options).tokens, sampled.tokens);
  EXPECT_NE(sampled.tokens, greedy.tokens);
  EXPECT_LT(sampled.avgLogprob, greedy.avgLogprob);
}

TEST(LanguageDetection, AnswersALogProbabilityPerLanguageToken) {
  const WhisperBundle& bundle = tinyBundle();
  const LogMel mel = logMelSpectrogram(tone(4), 80, kWindowSamples);
  const auto languages = languageLogProbabilities(bundle, bundle.model.crossKeyValues(bundle.model.encode(mel.window(0))));
  ASSERT_EQ(languages.size(), 5);
  double total = 0;
  for (const auto& [code, logprob] : languages) {
    EXPECT_LE(logprob, 0.0f) << code.toStdString();
    total += std::exp(logprob);
  }
  EXPECT_NEAR(total, 1.0, 1e-5);
  // Without a language in the options, the transcription takes the likeliest.
  DecodingOptions options;
  options.sampleLength = 4;
  const auto best = std::max_element(languages.begin(), languages.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  EXPECT_EQ(transcribeSamples(bundle, tone(4), options).language, best->first);
  options.language = QStringLiteral("xx");
  EXPECT_THROW(transcribeSamples(bundle, tone(4), options), RecognizerError);
}

// Silence, then a burst of syllables (above) of the given length at `at`
// seconds: voice to the voice measure (loud, far from flat, never steady,
// never held).
std::vector<float> burstAt(double at, double length, double total, float level = 0.3f) {
  std::vector<float> samples(static_cast<size_t>(total * kSampleRate), 0.0f);
  const size_t from = static_cast<size_t>(at * kSampleRate);
  for (size_t i = from; i < std::min(samples.size(), from + static_cast<size_t>(length * kSampleRate)); ++i) {
    samples[i] = level * syllables(i, from);
  }
  return samples;
}

struct VoiceCase {
  const char* what;
  std::vector<float> samples;
  double after;
  std::optional<double> expected;  // within a frame or two
};

TEST(VoiceAfterLastWord, FindsTheNextVoiceWithItsLeadIn) {
  std::vector<float> twoBursts = burstAt(1.0, 2.0, 30.0);
  const std::vector<float> closing = burstAt(24.0, 0.8, 30.0, 0.02f);  // soft, after a long silence
  for (size_t i = 0; i < twoBursts.size(); ++i) twoBursts[i] += closing[i];
  const std::vector<VoiceCase> cases = {
      {"a closing after a long silence", twoBursts, 3.5, 23.0},
      {"nothing after the last word", burstAt(1.0, 2.0, 30.0), 3.5, std::nullopt},
      {"voice that goes on past the last word", burstAt(1.0, 4.0, 30.0), 3.0, 3.0},
      {"the last word's tail is not more voice", burstAt(1.0, 2.3, 30.0), 3.0, std::nullopt},
      {"a click is not voice", burstAt(20.0, 0.05, 30.0), 3.0, std::nullopt},
      {"the lead-in stops at the last word", burstAt(3.6, 1.0, 30.0), 3.0, 3.0},
  };
  for (const VoiceCase& c : cases) {
    const std::optional<double> voice = voiceAfter(voicedStretches(c.samples, 0.0, 30.0), c.after);
    ASSERT_EQ(voice.has_value(), c.expected.has_value()) << c.what;
    if (voice) {
      EXPECT_NEAR(*voice, *c.expected, 0.03) << c.what;
    }
  }
}

TEST(VoiceAfterLastWord, StretchesAreOnTheRecordingsTimeline) {
  const std::vector<float> samples = burstAt(41.0, 3.0, 60.0);
  const std::vector<VoicedSpan> stretches = voicedStretches(samples, 30.0, 60.0);
  ASSERT_EQ(stretches.size(), 1u);
  EXPECT_NEAR(stretches.front().start, 41.0, 0.03);
  EXPECT_NEAR(voicedSeconds(stretches), 3.0, 0.05);
  EXPECT_TRUE(voicedStretches(samples, 0.0, 30.0).empty());
}

struct PartsCase {
  const char* what;
  std::vector<VoicedSpan> stretches;
  std::vector<double> ends;
};

// The places a window's language may change: its pauses, with parts long
// enough to read a language from.
TEST(WindowParts, EndAtPausesBetweenPartsWithVoiceEnough) {
  const std::vector<PartsCase> cases = {
      {"no pause", {{0.0, 12.0}}, {30.0}},
      {"a comma is no pause", {{0.0, 3.0}, {3.3, 8.0}}, {30.0}},
      {"two sentences, the part reaching 1 s into a long pause", {{0.0, 4.0}, {7.0, 12.0}}, {5.0, 30.0}},
      {"a short pause is cut in its middle", {{0.0, 4.0}, {4.6, 12.0}}, {4.3, 30.0}},
      {"an opening tail joins the next part", {{0.0, 0.4}, {1.2, 5.0}, {6.0, 10.0}}, {5.5, 30.0}},
      {"a short last part joins the one before", {{0.0, 4.0}, {5.0, 9.0}, {10.0, 10.5}}, {4.5, 30.0}},
      {"no voice", {}, {30.0}},
  };
  for (const PartsCase& c : cases) {
    const std::vector<double> ends = partEnds(c.stretches, 30.0);
    ASSERT_EQ(ends.size(), c.ends.size()) << c.what;
    for (size_t i = 0; i < ends.size(); ++i) EXPECT_NEAR(ends[i], c.ends[i], 1e-9) << c.what;
  }
  // Twelve sentences: eight parts at most, cut at the seven longest pauses.
  std::vector<VoicedSpan> sentences;
  for (int i = 0; i < 12; ++i) sentences.push_back({i * 2.5, i * 2.5 + (i % 2 == 0 ? 1.5 : 1.9)});
  const std::vector<double> ends = partEnds(sentences, 30.0);
  EXPECT_EQ(ends.size(), 8u);  // the six pauses of 1 s and the first of 0.6 s
  EXPECT_EQ(ends.back(), 30.0);
}

struct TurnsCase {
  const char* what;
  std::vector<VoicedSpan> stretches;
  std::vector<double> shortenedQuiets;
  std::vector<bool> opens;
};

// A turn ends at a quiet of two seconds or more, or at one that was longer
// before the recording's quiets were shortened, however short it is now.
TEST(WindowParts, OpenATurnAfterALongQuietOrOneShortened) {
  const std::vector<TurnsCase> cases = {
      {"one part", {{0.0, 12.0}}, {}, {true}},
      {"a pause of a second", {{0.0, 4.0}, {5.0, 9.0}}, {}, {true, false}},
      {"a quiet of two seconds", {{0.0, 4.0}, {6.0, 9.0}}, {}, {true, true}},
      {"a second left of a long quiet", {{0.0, 4.0}, {5.0, 9.0}}, {4.5}, {true, true}},
      {"a quiet shortened elsewhere", {{0.0, 4.0}, {5.0, 9.0}, {10.0, 14.0}}, {9.5}, {true, false, true}},
      {"a shortened quiet in the quiet after the last part", {{0.0, 4.0}, {5.0, 9.0}}, {20.0}, {true, false}},
  };
  for (const TurnsCase& c : cases) {
    const std::vector<bool> opens = partsOpeningTurns(c.stretches, partEnds(c.stretches, 30.0), c.shortenedQuiets);
    EXPECT_EQ(opens, c.opens) << c.what;
  }
}

}  // namespace
}  // namespace brevio::whisper
