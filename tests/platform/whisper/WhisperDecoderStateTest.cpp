// The decoder's state: cross-attention keys and values shared between the
// decodings of one window, the attention-only pass word timing uses, the
// encoding kept for the last window, and the worker pool every product runs on.
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/engine/MemoryReadRate.h"
#include "platform/speech/engine/RelativeError.h"
#include "platform/speech/whisper/SafeTensors.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/engine/WorkerPool.h"
#include "platform/whisper/TinyWhisperModel.h"
#include "support/AwaitTask.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace brevio::whisper {

using engine::ModelFileError;
using engine::WorkerPool;
using engine::memoryBoundThreads;
using engine::parallelFor;
using engine::parallelMemoryBoundSlices;
using engine::readRateBufferBytes;
using engine::setWorkerThreads;
using engine::streamingReadRate;
using engine::threadsForMemoryRate;
using engine::workerThreads;

namespace {

const std::shared_ptr<WhisperBundle>& sharedTinyBundle() {
  static const std::shared_ptr<WhisperBundle> bundle = [] {
    const QString folder = test::makeTempFolder(QStringLiteral("decoder-state-model"));
    test::writeTinyWhisperModel(folder);
    return loadCheckpoint(folder);
  }();
  return bundle;
}

const WhisperBundle& tinyBundle() { return *sharedTinyBundle(); }

std::vector<float> chirp(double seconds = 3, double from = 200) {
  std::vector<float> samples(static_cast<size_t>(seconds * kSampleRate));
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    samples[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * (from + 300 * t) * t));
  }
  return samples;
}

// The first window as the transcriber decodes it: the audio padded with 30 s of silence.
// The first window as the transcriber pads it: zeros past the audio.
std::vector<float> firstWindow(const std::vector<float>& samples) {
  const LogMel mel = logMelSpectrogram(samples, tinyBundle().model.dimensions().melBins, kWindowSamples);
  return mel.window(0, mel.frames - kWindowFrames);
}

std::vector<float> encodedChirp() { return tinyBundle().model.encode(firstWindow(chirp())); }

std::vector<int> someTokens(const WhisperBundle& bundle) {
  const int start = bundle.tokenizer->specials().startOfTranscript;
  return {start, 40, 41, 42, 43, 44};
}

TEST(DecoderState, DecodingsOfOneWindowShareItsCrossAttentionKeysAndValues) {
  const WhisperBundle& bundle = tinyBundle();
  const std::vector<float> encoded = encodedChirp();
  const std::vector<int> tokens = someTokens(bundle);
  DecoderCache own = bundle.model.startDecoding(encoded);
  const std::vector<float> expected = bundle.model.decode(own, tokens);

  const auto audio = bundle.model.crossKeyValues(encoded);
  DecoderCache first = bundle.model.startDecoding(audio);
  DecoderCache second = bundle.model.startDecoding(audio);
  EXPECT_EQ(bundle.model.decode(first, tokens), expected);
  // One decoding going on does not disturb the other's state.
  bundle.model.decode(first, {50});
  EXPECT_EQ(bundle.model.decode(second, tokens), expected);
}

TEST(DecoderState, AttentionOnlyPassCapturesTheSameScoresAndSpendsTheState) {
  const WhisperBundle& bundle = tinyBundle();
  ASSERT_GE(bundle.model.dimensions().decoderLayers, 2);
  const auto audio = bundle.model.crossKeyValues(encodedChirp());
  const std::vector<int> tokens = someTokens(bundle);
  // Heads of the first layer only, so the pass can stop before the rest.
  const QVector<std::pair<int, int>> heads{{0, 0}, {0, 1}};

  CrossAttentionCapture full;
  full.heads = heads;
  DecoderCache complete = bundle.model.startDecoding(audio);
  EXPECT_FALSE(bundle.model.decode(complete, tokens, &full).empty());

  CrossAttentionCapture quick;
  quick.heads = heads;
  DecoderCache spent = bundle.model.startDecoding(audio);
  EXPECT_TRUE(bundle.model.decode(spent, tokens, &quick, DecoderOutput::attentionOnly).empty());
  ASSERT_EQ(quick.scores.size(), full.scores.size());
  for (size_t h = 0; h < full.scores.size(); ++h) {
    EXPECT_EQ(quick.scores[h].size(), tokens.size() * static_cast<size_t>(bundle.model.dimensions().audioPositions));
    EXPECT_EQ(quick.scores[h], full.scores[h]) << "head " << h;
  }
  EXPECT_THROW(bundle.model.decode(spent, {50}), std::logic_error);
  DecoderCache withoutAudio;
  EXPECT_THROW(bundle.model.decode(withoutAudio, tokens), ModelFileError);
}

// A start sequence behind a long prompt is read only from the start of the
// transcript on; those rows are the ones a decoding of every row gives.
TEST(DecoderState, LogitsAreGivenOnlyFromTheRowAskedFor) {
  const WhisperBundle& bundle = tinyBundle();
  const int vocabulary = bundle.model.dimensions().vocabularySize;
  const auto audio = bundle.model.crossKeyValues(encodedChirp());
  std::vector<int> prompted;
  for (int token = 40; token < 80; ++token) prompted.push_back(token);  // wide enough for a blocked product
  const size_t start = prompted.size();
  for (const int token : someTokens(bundle)) prompted.push_back(token);
  for (const auto& [tokens, from] : {std::pair{someTokens(bundle), size_t{2}}, std::pair{prompted, start}}) {
    DecoderCache everyRow = bundle.model.startDecoding(audio);
    const std::vector<float> all = bundle.model.decode(everyRow, tokens);
    DecoderCache fromRow = bundle.model.startDecoding(audio);
    const std::vector<float> tail =
        bundle.model.decode(fromRow, tokens, nullptr, DecoderOutput::logits, static_cast<int>(from));
    ASSERT_EQ(tail.size(), (tokens.size() - from) * static_cast<size_t>(vocabulary));
    const std::vector<float> expected(all.begin() + static_cast<std::ptrdiff_t>(from * vocabulary), all.end());
    EXPECT_LT(engine::relativeError(tail, expected), 1e-5) << tokens.size() << " tokens";
    // The state goes on as after any decoding.
    EXPECT_LT(engine::relativeError(bundle.model.decode(fromRow, {50}), bundle.model.decode(everyRow, {50})), 1e-5);
  }
  DecoderCache cache = bundle.model.startDecoding(audio);
  EXPECT_THROW(bundle.model.decode(cache, someTokens(bundle), nullptr, DecoderOutput::logits, 6), std::invalid_argument);
}

// With timestamps off the text runs on: neither a timestamp token nor the
// marker asking for none comes out, as the transcriber would cut and seek by it.
TEST(DecoderState, WithoutTimestampsNoTimestampTokenIsSampled) {
  const WhisperBundle& bundle = tinyBundle();
  const auto audio = bundle.model.crossKeyValues(encodedChirp());
  const SpecialTokens& s = bundle.tokenizer->specials();
  for (const float temperature : {0.0f, 1.0f}) {
    WindowOptions options;
    options.withoutTimestamps = true;
    options.sampleLength = 40;
    options.temperature = temperature;
    options.seed = 3;
    const DecodedWindow window = decodeWindow(bundle, audio, options);
    for (const int token : window.tokens) {
      EXPECT_LT(token, s.timestampBegin) << "at temperature " << temperature;
      EXPECT_NE(token, s.noTimestamps) << "at temperature " << temperature;
    }
  }
}

TEST(DecoderState, TheLastEncodingIsReusedOnlyForTheVeryWindowItCameFrom) {
  const WhisperBundle& bundle = tinyBundle();
  EncodedWindowMemo memo;
  const std::vector<float> first = firstWindow(chirp(3, 200));
  const std::vector<float> second = firstWindow(chirp(3, 260));
  const std::vector<float> firstEncoded = bundle.model.encode(first);
  const std::vector<float> secondEncoded = bundle.model.encode(second);
  ASSERT_NE(firstEncoded, secondEncoded);

  EXPECT_EQ(memo.encode(bundle.model, first), firstEncoded);
  EXPECT_EQ(memo.encode(bundle.model, first), firstEncoded);
  EXPECT_EQ(memo.encode(bundle.model, second), secondEncoded);
  EXPECT_EQ(memo.encode(bundle.model, first), firstEncoded);
}

// The windows a pass reads part by part are each encoded once while they are
// among the last few it was given; the oldest gives way to a new one.
TEST(DecoderState, EachOfTheLastFewWindowsIsEncodedOnce) {
  const WhisperBundle& bundle = tinyBundle();
  EncodedWindowMemo memo;
  std::vector<std::vector<float>> windows;
  for (size_t i = 0; i < EncodedWindowMemo::kKeptWindows; ++i)
    windows.push_back(firstWindow(chirp(3, 200 + 20 * static_cast<int>(i))));
  for (const std::vector<float>& window : windows) memo.encode(bundle.model, window);
  EXPECT_EQ(memo.encodings(), windows.size());
  for (auto window = windows.rbegin(); window != windows.rend(); ++window)
    EXPECT_EQ(memo.encode(bundle.model, *window), bundle.model.encode(*window));
  EXPECT_EQ(memo.encodings(), windows.size());

  // The last used first: windows[0] is the newest, windows.back() the oldest.
  memo.encode(bundle.model, firstWindow(chirp(3, 190)));
  EXPECT_EQ(memo.encodings(), windows.size() + 1);
  memo.encode(bundle.model, windows.front());
  EXPECT_EQ(memo.encodings(), windows.size() + 1);
  EXPECT_EQ(memo.encode(bundle.model, windows.back()), bundle.model.encode(windows.back()));
  EXPECT_EQ(memo.encodings(), windows.size() + 2);
}

// A preview decode cancelled at key-up gives the model back from inside the
// encoder; what it did not finish is not kept for the window.
TEST(DecoderState, ACancelledEncodingAnswersNothingAndIsNotKept) {
  const WhisperBundle& bundle = tinyBundle();
  EncodedWindowMemo memo;
  const std::vector<float> window = firstWindow(chirp(3, 200));
  CancellationSource keyUp;
  keyUp.cancel();
  EXPECT_TRUE(bundle.model.encode(window, keyUp.token()).empty());
  EXPECT_TRUE(memo.encode(bundle.model, window, keyUp.token()).empty());
  EXPECT_EQ(memo.encode(bundle.model, window), bundle.model.encode(window));
}

// Once the window is encoded, a preview still stops at the next token.
TEST(DecoderState, ACancelledDecodingStopsBeforeItsNextToken) {
  const WhisperBundle& bundle = tinyBundle();
  const auto audio = bundle.model.crossKeyValues(encodedChirp());
  WindowOptions options;
  options.withoutTimestamps = true;
  options.suppressBlank = false;
  options.sampleLength = 40;
  ASSERT_FALSE(decodeWindow(bundle, audio, options).tokens.empty());
  CancellationSource keyUp;
  keyUp.cancel();
  options.cancelled = keyUp.token();
  EXPECT_TRUE(decodeWindow(bundle, audio, options).tokens.empty());
}

// A take's language is read on the window its text is decoded from, so the
// transcriber can reuse that window's encoding and both see the same audio.
TEST(DecoderState, TheLanguageIsReadOnTheWindowTheTranscriberDecodes) {
  const PipelineHandle pipeline = makeWhisperPipeline(QStringLiteral("tiny"), sharedTinyBundle());
  const WhisperBundle& bundle = tinyBundle();
  for (const double seconds : {0.8, 3.0, 12.0}) {
    const std::vector<float> samples = chirp(seconds);
    const LanguageDetection detection =
        test::awaitTask(pipeline->detectLanguage(QVector<float>(samples.begin(), samples.end())));
    const auto expected =
        languageLogProbabilities(bundle, bundle.model.crossKeyValues(bundle.model.encode(firstWindow(samples))));
    ASSERT_EQ(detection.logProbabilities.size(), expected.size()) << seconds << " s";
    for (qsizetype i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(detection.logProbabilities[i].first, expected[i].first);
      EXPECT_NEAR(detection.logProbabilities[i].second, expected[i].second, 1e-5) << seconds << " s";
    }
  }
}

TEST(WorkerPool, EveryItemRunsOnceWhateverTheSlicingAndCallers) {
  struct Case {
    int threads;
    long count;
    long slice;
  };
  const Case cases[] = {{1, 1000, 7}, {4, 1, 1}, {4, 1000, 1}, {8, 12345, 100}, {3, 10, 100}};
  for (const Case& c : cases) {
    WorkerPool pool(c.threads);
    EXPECT_EQ(pool.threads(), c.threads);
    std::vector<std::atomic<int>> seen(static_cast<size_t>(c.count));
    // Two callers at once, one of them nesting a job inside each slice.
    auto visit = [&](int weight) {
      pool.run(c.count, c.slice, [&](long begin, long end) {
        for (long i = begin; i < end; ++i) seen[static_cast<size_t>(i)] += weight;
        if (weight == 1) pool.run(4, 1, [](long, long) {});
      });
    };
    std::thread other([&] { visit(10); });
    visit(1);
    other.join();
    for (long i = 0; i < c.count; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)].load(), 11) << "item " << i << " of " << c.count;
  }
}

// A decoded token's products run on a few threads only; more would cost
// wake-ups and waits for no more memory bandwidth.
TEST(WorkerPool, AJobRunsOnNoMoreThreadsThanItAdmits) {
  for (const int admitted : {1, 3, 8}) {
    WorkerPool pool(12);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::vector<std::atomic<int>> seen(200);
    pool.run(
        static_cast<long>(seen.size()), 1,
        [&](long begin, long end) {
          const int now = ++running;
          for (int before = most.load(); now > before && !most.compare_exchange_weak(before, now);) {
          }
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          for (long i = begin; i < end; ++i) ++seen[static_cast<size_t>(i)];
          --running;
        },
        admitted);
    EXPECT_LE(most.load(), admitted);
    for (const std::atomic<int>& count : seen) ASSERT_EQ(count.load(), 1);
  }
}

// A step whose threads were chosen by how fast its like ran lately reads
// on those, whatever was measured before: a count measured while the
// machine was busy does not hold the step's products to it once it is not.
// Seven is no count the measure tries on eight threads.
TEST(WorkerPool, MemoryBoundJobsInsideAStepTakeTheStepsThreads) {
  const int threads = engine::workerThreads();
  setWorkerThreads(8);
  const int measured = memoryBoundThreads();
  {
    const engine::JobThreadLimit step(7);
    EXPECT_EQ(memoryBoundThreads(), 7);
  }
  EXPECT_EQ(memoryBoundThreads(), measured);
  setWorkerThreads(threads);
}

// A token's products take the fewest threads that draw the memory's whole
// read rate: measured once per pool size, never more than the pool has.
TEST(WorkerPool, MemoryBoundJobsTakeTheMeasuredThreadCount) {
  for (const int threads : {1, 4}) {
    setWorkerThreads(threads);
    const int chosen = memoryBoundThreads();
    EXPECT_GE(chosen, 1);
    EXPECT_LE(chosen, threads);
    EXPECT_EQ(memoryBoundThreads(), chosen);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    parallelMemoryBoundSlices(64, 1, [&](long, long) {
      const int now = ++running;
      for (int before = most.load(); now > before && !most.compare_exchange_weak(before, now);) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      --running;
    });
    EXPECT_LE(most.load(), chosen);
  }
  EXPECT_GT(streamingReadRate(2, readRateBufferBytes(), 1), 0.0);
  setWorkerThreads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

// A token runs on fewer of the pool's threads only where they read
// clearly faster: within a few percent, rates swing with the machine's other
// work, and a token short of threads runs far longer.
TEST(WorkerPool, TheTokenTakesFewerThreadsOnlyWhereTheyReadClearlyFaster) {
  struct Case {
    std::vector<double> rates;  // for 15, 11, 8, 6, 4
    int expected;
  };
  const std::vector<int> counts{15, 11, 8, 6, 4};
  const Case cases[] = {
      {{80, 79, 78.5, 60, 40}, 15},  // saturated from eight on: within noise of each other
      {{70, 80, 79, 60, 40}, 11},    // fifteen clearly slower
      {{60, 70, 82, 60, 40}, 8},
      {{78, 80, 80, 80, 80}, 15},    // the fastest, but by less than the noise
      {{10, 20, 30, 40, 50}, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(threadsForMemoryRate(counts, c.rates), c.expected) << c.rates[0];
  EXPECT_EQ(threadsForMemoryRate({1}, {5.0}), 1);
}

TEST(WorkerPool, ParallelForFollowsTheThreadSetting) {
  setWorkerThreads(3);
  EXPECT_EQ(workerThreads(), 3);
  std::atomic<long> sum{0};
  parallelFor(1000, 1, [&](long begin, long end) {
    for (long i = begin; i < end; ++i) sum += i;
  });
  EXPECT_EQ(sum.load(), 999L * 1000 / 2);
  setWorkerThreads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

}  // namespace
}  // namespace brevio::whisper
