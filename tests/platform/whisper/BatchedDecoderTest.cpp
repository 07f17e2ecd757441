// Windows decoded together, on the published weights of base and
// large-v3-turbo: window for window, every attempt is what decoding that
// window alone gives, token for token and bit for bit in its
// probabilities. That holds because every product of a step runs in runs of
// fewer than engine::kRowsReadTogether rows, where each row's sums are taken
// in the same order as alone, and each window's attention is its own.
// (On f32 decoder weights that are not exact halves it would not: one row
// goes to sgemv and several to sgemm, which sum in another order. Both
// published checkpoints hold their decoder as halves.)
#include "platform/speech/whisper/BatchedDecoder.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/whisper/RecordedSpeech.h"
#include "speech/whisper/SpokenAudio.h"
#include "support/RealWhisperModel.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace brevio::whisper {
namespace {

using engine::KeyValuePrecision;
using engine::MatrixPath;

struct Checkpoint {
  const char* name;
  QString (*folder)();
  KeyValuePrecision keyValues;
};

void PrintTo(const Checkpoint& checkpoint, std::ostream* out) {
  *out << checkpoint.name << (checkpoint.keyValues == KeyValuePrecision::half ? ", keys and values as halves" : ", keys and values in f32");
}

std::shared_ptr<WhisperBundle> bundleOf(const Checkpoint& checkpoint) {
  static std::map<std::pair<std::string, int>, std::shared_ptr<WhisperBundle>> loaded;
  const auto key = std::make_pair(std::string(checkpoint.name), static_cast<int>(checkpoint.keyValues));
  if (!loaded.count(key)) {
    const QString folder = checkpoint.folder();
    if (folder.isEmpty()) return nullptr;
    loaded[key] = loadCheckpoint(folder, {}, MatrixPath::openBlasFp32, checkpoint.keyValues);
  }
  return loaded[key];
}

// The window the transcriber decodes from the start of `samples`.
std::shared_ptr<const CrossKeyValues> windowOf(const WhisperBundle& bundle, const std::vector<float>& samples) {
  const LogMel mel = logMelSpectrogram(samples, bundle.model.dimensions().melBins, kWindowSamples);
  return bundle.model.crossKeyValues(bundle.model.encode(mel.window(0, mel.frames - kWindowFrames)));
}

std::optional<int> languageTokenOf(const WhisperBundle& bundle, const QString& code) {
  for (const auto& language : bundle.tokenizer->specials().languages)
    if (language.first == code) return language.second;
  return std::nullopt;
}

struct Case {
  const char* what;
  std::vector<float> samples;
  QString language = QStringLiteral("en");
  int sampleLength = 224;
  bool withoutTimestamps = false;
  float fallsBackBelow = 0;  // attempts at temperatures below this fail
};

std::vector<float> german() {
  const std::optional<QVector<float>> spoken = test::speak(
      QString::fromUtf8("Guten Morgen zusammen. Wir sprechen heute \xC3\xBC" "ber das Budget f\xC3\xBC" "r das n\xC3\xA4"
                        "chste Jahr, und bitte schickt mir eure Unterlagen bis Freitag."),
      140, QStringLiteral("de"));
  return spoken ? std::vector<float>(spoken->begin(), spoken->end()) : std::vector<float>();
}

std::vector<Case> cases() {
  return {
      {"a long window", test::recordedPrompt(QStringLiteral("demo-instruct"))},
      {"a word that ends its text after a few tokens", test::recordedPrompt(QStringLiteral("activated"))},
      {"a window cut at its sample length", test::recordedPrompt(QStringLiteral("basic-pbx-ivr-main")),
       QStringLiteral("en"), 6},
      {"a window in German", german(), QStringLiteral("de")},
      {"a window that falls back to a higher temperature twice", test::recordedPrompt(QStringLiteral("demo-congrats")),
       QStringLiteral("en"), 224, false, 0.3f},
      {"a window without timestamps", test::recordedPrompt(QStringLiteral("demo-echotest")), QStringLiteral("en"), 224,
       true},
  };
}

class BatchedDecoder : public testing::TestWithParam<Checkpoint> {};

TEST_P(BatchedDecoder, EachWindowOfABatchIsDecodedAsItIsAlone) {
  const std::shared_ptr<WhisperBundle> bundle = bundleOf(GetParam());
  ASSERT_TRUE(bundle);
  const std::vector<Case> table = cases();
  std::vector<BatchedWindow> windows;
  for (const Case& c : table) {
    ASSERT_FALSE(c.samples.empty()) << c.what << ": its audio could not be made";
    BatchedWindow window;
    window.audio = windowOf(*bundle, c.samples);
    window.options.languageToken = languageTokenOf(*bundle, c.language);
    ASSERT_TRUE(window.options.languageToken) << c.what;
    window.options.sampleLength = c.sampleLength;
    window.options.withoutTimestamps = c.withoutTimestamps;
    window.temperatures = {0.0f, 0.2f, 0.4f, 0.6f};
    window.firstSeed = static_cast<unsigned>(windows.size() * 31);
    windows.push_back(window);
  }
  const FallbackTest fallsBack = [&](size_t window, const DecodedWindow& attempt) {
    return attempt.temperature < table[window].fallsBackBelow;
  };
  // Each alone, at each temperature its fallback reaches.
  std::vector<std::vector<DecodedWindow>> alone(windows.size());
  for (size_t w = 0; w < windows.size(); ++w) {
    for (size_t attempt = 0; attempt < windows[w].temperatures.size(); ++attempt) {
      WindowOptions options = windows[w].options;
      options.temperature = windows[w].temperatures[attempt];
      options.seed = windows[w].firstSeed + static_cast<unsigned>(attempt);
      alone[w].push_back(decodeWindow(*bundle, windows[w].audio, options));
      if (!fallsBack(w, alone[w].back())) break;
    }
  }
  // The table shows what it says: lengths that differ, a stop after a few
  // tokens and at the sample length, and the fallback's three attempts.
  EXPECT_GT(alone[0].front().tokens.size(), 3 * alone[1].front().tokens.size());
  EXPECT_LT(alone[1].front().tokens.size(), 8u);
  EXPECT_EQ(alone[2].front().tokens.size(), 6u);
  EXPECT_EQ(alone[4].size(), 3u);
  EXPECT_FALSE(alone[3].front().text.isEmpty());

  for (const int batchSize : {static_cast<int>(windows.size()), 2}) {
    const std::vector<std::vector<DecodedWindow>> together =
        decodeWindowsTogether(*bundle, windows, fallsBack, batchSize);
    ASSERT_EQ(together.size(), windows.size());
    for (size_t w = 0; w < windows.size(); ++w) {
      SCOPED_TRACE(testing::Message() << table[w].what << ", batches of " << batchSize);
      ASSERT_EQ(together[w].size(), alone[w].size());
      for (size_t a = 0; a < alone[w].size(); ++a) {
        EXPECT_EQ(together[w][a].text.toStdString(), alone[w][a].text.toStdString());
        EXPECT_EQ(together[w][a].tokens, alone[w][a].tokens);
        EXPECT_EQ(together[w][a].probabilities, alone[w][a].probabilities);
        EXPECT_EQ(together[w][a].sumLogprob, alone[w][a].sumLogprob);
        EXPECT_EQ(together[w][a].noSpeechProb, alone[w][a].noSpeechProb);
        EXPECT_EQ(together[w][a].temperature, alone[w][a].temperature);
      }
    }
  }
}

// A step for several decodings gives each the logits it would get alone,
// also for decodings of one window at different lengths of text.
TEST_P(BatchedDecoder, AStepForSeveralDecodingsGivesEachItsOwnLogits) {
  const std::shared_ptr<WhisperBundle> bundle = bundleOf(GetParam());
  ASSERT_TRUE(bundle);
  const WhisperModel& model = bundle->model;
  const std::vector<float> samples = test::recordedPrompt(QStringLiteral("demo-congrats"));
  ASSERT_FALSE(samples.empty());
  const auto audio = windowOf(*bundle, samples);
  const int start = bundle->tokenizer->specials().startOfTranscript;
  const std::vector<std::vector<int>> texts{{start}, {start, 400, 401}, {start, 402, 403, 404, 405, 406}};
  std::vector<DecoderCache> batched, single;
  for (const std::vector<int>& text : texts) {
    batched.push_back(model.startDecoding(audio));
    single.push_back(model.startDecoding(audio));
    model.decode(batched.back(), text);
    model.decode(single.back(), text);
  }
  std::vector<DecoderCache*> caches;
  for (DecoderCache& cache : batched) caches.push_back(&cache);
  const std::vector<int> next{500, 501, 502};
  for (int step = 0; step < 3; ++step) {
    const std::vector<float> together = model.decodeEach(caches, next);
    const size_t vocabulary = static_cast<size_t>(model.dimensions().vocabularySize);
    ASSERT_EQ(together.size(), texts.size() * vocabulary);
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::vector<float> own = model.decode(single[i], {next[i]});
      EXPECT_TRUE(std::equal(own.begin(), own.end(), together.begin() + static_cast<long>(i * vocabulary)))
          << "decoding " << i << " at step " << step;
      EXPECT_EQ(batched[i].length, single[i].length);
    }
  }
}

// The language readings of a window's parts, each over its stretch of the
// window's encoding, read in one step are each what it reads alone: the
// language a part is given does not depend on the parts beside it.
TEST_P(BatchedDecoder, PartsReadForTheirLanguageTogetherReadAsEachAlone) {
  const std::shared_ptr<WhisperBundle> bundle = bundleOf(GetParam());
  ASSERT_TRUE(bundle);
  std::vector<float> samples = test::recordedPrompt(QStringLiteral("demo-congrats"));
  const std::vector<float> spokenGerman = german();
  ASSERT_FALSE(samples.empty() || spokenGerman.empty());
  samples.insert(samples.end(), spokenGerman.begin(), spokenGerman.end());
  const auto window = windowOf(*bundle, samples);
  const int positions = bundle->model.dimensions().audioPositions;
  std::vector<std::shared_ptr<const CrossKeyValues>> stretches;
  for (const auto& [from, to] : std::vector<std::pair<int, int>>{{0, 200}, {200, 700}, {700, 1500}, {0, positions}, {90, 91}})
    stretches.push_back(bundle->model.crossKeyValuesBetween(*window, from, to));
  std::vector<float> noSpeech;
  const auto together = languageLogProbabilitiesOfEach(*bundle, stretches, &noSpeech);
  ASSERT_EQ(together.size(), stretches.size());
  ASSERT_EQ(noSpeech.size(), stretches.size());
  std::set<std::vector<float>> distinct;
  for (size_t i = 0; i < stretches.size(); ++i) {
    float ownNoSpeech = -1;
    const auto own = languageLogProbabilities(*bundle, stretches[i], &ownNoSpeech);
    EXPECT_EQ(together[i], own) << "stretch " << i;
    EXPECT_EQ(noSpeech[i], ownNoSpeech) << "stretch " << i;
    std::vector<float> values;
    for (const auto& language : own) values.push_back(language.second);
    distinct.insert(values);
  }
  EXPECT_EQ(distinct.size(), stretches.size()) << "each stretch reads otherwise";
}

INSTANTIATE_TEST_SUITE_P(
    PublishedWeights, BatchedDecoder,
    testing::Values(Checkpoint{"base", &test::realWhisperBaseFolder, KeyValuePrecision::half},
                    Checkpoint{"base", &test::realWhisperBaseFolder, KeyValuePrecision::fp32},
                    Checkpoint{"largeV3Turbo", &test::realWhisperLargeFolder, KeyValuePrecision::half}),
    [](const testing::TestParamInfo<Checkpoint>& param) {
      return std::string(param.param.name) + (param.param.keyValues == KeyValuePrecision::half ? "HalfKeys" : "FloatKeys");
    });

}  // namespace
}  // namespace brevio::whisper
