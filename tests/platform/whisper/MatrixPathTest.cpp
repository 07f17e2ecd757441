// Where the engine's matrix products run: the path each precision takes on
// this processor, the setting that forces fp32, and how close each path's
// encoder output, logits and greedy tokens stay to the fp32 OpenBLAS ones.
// Every path runs wherever oneDNN makes bf16 products: bf16 where there is no
// bf16 unit on oneDNN's slower kernels (and, as Bf16WithoutUnits.*, there
// on every processor), the panelled 16-bit kernels where AVX-512 would not
// take them.
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/engine/MatrixPathCheck.h"
#include "platform/speech/engine/PanelProduct.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "platform/speech/engine/RelativeError.h"
#include "platform/whisper/TinyWhisperModel.h"
#include "platform/speech/engine/WorkerPool.h"
#include "support/MatrixPathsUnderTest.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QScopeGuard>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

namespace brevio::whisper {

using engine::KeyValuePrecision;
using engine::MatrixPath;
using engine::MatrixPrecision;
using engine::applyInferenceThreads;
using engine::bf16MatrixPath;
using engine::fp32MatrixPath;
using engine::isBf16;
using engine::keyValuePrecisionFor;
using engine::matrixPathFor;
using engine::matrixPathName;
using engine::parseMatrixPrecision;
using engine::relativeError;

namespace {

// Relative to the largest fp32 value. bf16 inputs and weights with fp32
// accumulation (oneDNN's bf16 arithmetic, emulated in fp32 on a processor
// without it) kept the reference cases below within 1.9e-2 of fp32 in the
// encoder output and 1.8e-2 in the logits.
constexpr double kBf16Tolerance = 3e-2;
// Two fp32 products differ only in the order they add in.
constexpr double kFp32Tolerance = 1e-5;
// The automatic precision holds a window's cross-attention keys and values
// as IEEE halves (rounded to nearest, products accumulated in fp32): against
// fp32 ones they moved the reference cases' logits by 2.1e-4 at most.
constexpr double kHalfKeyValueTolerance = 1e-3;

double toleranceOf(MatrixPath path) { return isBf16(path) ? kBf16Tolerance : kFp32Tolerance; }

bool cpuFlag(const QByteArray& flag) {
  QFile info(QStringLiteral("/proc/cpuinfo"));
  if (!info.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : info.readAll().split('\n'))
    if (line.startsWith("flags")) return line.split(' ').contains(flag);
  return false;
}

TEST(MatrixPath, Fp32PrecisionNeverMultipliesInBf16) {
  EXPECT_FALSE(isBf16(matrixPathFor(MatrixPrecision::fp32)));
  EXPECT_EQ(matrixPathFor(MatrixPrecision::fp32), fp32MatrixPath());
}

TEST(MatrixPath, AutomaticTakesBf16OnlyWhereTheProcessorHasIt) {
  const std::optional<MatrixPath> bf16 = bf16MatrixPath();
  if (!cpuFlag("amx_bf16") && !cpuFlag("avx512_bf16")) {
    EXPECT_FALSE(bf16.has_value());
  }
  if (bf16 == MatrixPath::amxBf16) {
    EXPECT_TRUE(cpuFlag("amx_bf16"));
  }
  if (bf16 == MatrixPath::avx512Bf16) {
    EXPECT_TRUE(cpuFlag("avx512_bf16"));
  }
  EXPECT_EQ(matrixPathFor(MatrixPrecision::automatic), bf16.value_or(fp32MatrixPath()));
}

TEST(MatrixPath, SettingForcesFp32AndOtherwiseIsAutomatic) {
  const std::vector<std::pair<QString, MatrixPrecision>> cases{
      {QStringLiteral("fp32"), MatrixPrecision::fp32},      {QStringLiteral(" FP32 "), MatrixPrecision::fp32},
      {QStringLiteral("auto"), MatrixPrecision::automatic}, {QStringLiteral("bf16"), MatrixPrecision::automatic},
      {QString(), MatrixPrecision::automatic}};
  for (const auto& [text, precision] : cases) EXPECT_EQ(parseMatrixPrecision(text), precision) << text.toStdString();
}

TEST(MatrixPath, NamesSayWhichUnitRuns) {
  EXPECT_EQ(matrixPathName(MatrixPath::amxBf16), QStringLiteral("AMX bf16"));
  EXPECT_EQ(matrixPathName(MatrixPath::avx512Bf16), QStringLiteral("AVX512-BF16"));
  EXPECT_EQ(matrixPathName(MatrixPath::oneDnnFp32), QStringLiteral("fp32 oneDNN"));
  EXPECT_EQ(matrixPathName(MatrixPath::openBlasFp32), QStringLiteral("fp32 OpenBLAS"));
}

std::vector<float> sweep(double seconds) {
  std::vector<float> samples(static_cast<size_t>(seconds * kSampleRate));
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    samples[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * (200 * t + 150 * t * t)) +
                                    0.2 * std::sin(2 * M_PI * 440 * t) * (std::fmod(t, 2.0) < 1.2 ? 1.0 : 0.0));
  }
  return samples;
}

struct ReferenceCase {
  const char* name;
  test::TinyWhisperShape shape;
};

// The reference forward pass's checkpoints and a wider one, each loaded on
// fp32 OpenBLAS and on the path under test.
class MatrixPathCloseness : public ::testing::TestWithParam<ReferenceCase> {
 protected:
  std::shared_ptr<WhisperBundle> load(MatrixPath path, KeyValuePrecision keyValues = KeyValuePrecision::fp32) {
    if (m_folder.isEmpty()) {
      m_folder = test::makeTempFolder(QStringLiteral("matrix-path"));
      test::writeTinyWhisperModel(m_folder, GetParam().shape);
    }
    applyInferenceThreads(4);
    return loadCheckpoint(m_folder, {}, path, keyValues);
  }

  // Encoder output and logits of a prefix fed in steps of 3, 1 and 4 tokens
  // (so products of several row counts and the key-value cache are part of
  // it), then greedy decoding from the fp32 tokens: where fp32's top logit
  // leads the next by more than either can move within the tolerance, both
  // pick the same token.
  void expectClose(MatrixPath path) {
    const auto fp32 = load(MatrixPath::openBlasFp32);
    const auto other = load(path);
    ASSERT_EQ(other->model.matrixPath(), path);
    expectClose(fp32, other, toleranceOf(path));
  }

  void expectClose(const std::shared_ptr<WhisperBundle>& fp32, const std::shared_ptr<WhisperBundle>& other,
                   double tolerance) {
    const LogMel mel = logMelSpectrogram(sweep(8), GetParam().shape.melBins, kWindowSamples);
    const std::vector<float> encoded = fp32->model.encode(mel.window(0));
    const std::vector<float> encodedOther = other->model.encode(mel.window(0));
    EXPECT_LE(relativeError(encodedOther, encoded), tolerance);

    const int sot = test::kTinyEndOfText + 1;
    const std::vector<std::vector<int>> steps{{sot, sot + 1, sot + 7}, {sot + 11}, {72, 258, 105, 32}};
    DecoderCache cache = fp32->model.startDecoding(encoded);
    DecoderCache cacheOther = other->model.startDecoding(encodedOther);
    for (const std::vector<int>& tokens : steps)
      EXPECT_LE(relativeError(other->model.decode(cacheOther, tokens), fp32->model.decode(cache, tokens)), tolerance);

    const int vocabulary = fp32->model.dimensions().vocabularySize;
    int token = 32;
    int compared = 0;
    for (int step = 0; step < 20; ++step) {
      const std::vector<float> logits = fp32->model.decode(cache, {token});
      const std::vector<float> logitsOther = other->model.decode(cacheOther, {token});
      ASSERT_EQ(logits.size(), static_cast<size_t>(vocabulary));
      std::vector<float> sorted = logits;
      std::partial_sort(sorted.begin(), sorted.begin() + 2, sorted.end(), std::greater<>());
      const float scale = std::max(std::abs(sorted[0]), std::abs(*std::min_element(logits.begin(), logits.end())));
      const int best = static_cast<int>(std::max_element(logits.begin(), logits.end()) - logits.begin());
      const int bestOther =
          static_cast<int>(std::max_element(logitsOther.begin(), logitsOther.end()) - logitsOther.begin());
      if (sorted[0] - sorted[1] > 2 * tolerance * scale) {
        EXPECT_EQ(bestOther, best) << "step " << step;
        ++compared;
      }
      token = best;
    }
    EXPECT_GT(compared, 0);
  }

  QString m_folder;
};

TEST_P(MatrixPathCloseness, OneDnnFp32MatchesOpenBlas) { expectClose(MatrixPath::oneDnnFp32); }

TEST_P(MatrixPathCloseness, AutomaticPathStaysCloseToFp32) { expectClose(matrixPathFor(MatrixPrecision::automatic)); }

TEST_P(MatrixPathCloseness, HalfKeysAndValuesStayCloseToFp32) {
  const auto exact = load(fp32MatrixPath());
  const auto halves = load(fp32MatrixPath(), keyValuePrecisionFor(MatrixPrecision::automatic));
  ASSERT_EQ(halves->model.keyValuePrecision(), KeyValuePrecision::half);
  EXPECT_EQ(keyValuePrecisionFor(MatrixPrecision::fp32), KeyValuePrecision::fp32);
  expectClose(exact, halves, kHalfKeyValueTolerance);
}

TEST_P(MatrixPathCloseness, Bf16StaysCloseToFp32) { expectClose(test::bf16PathUnderTest()); }

// fp32 with the published 16-bit weights laid out in panels, against oneDNN's
// fp32 products, which never take them.
TEST_P(MatrixPathCloseness, PanelledFp32MatchesOneDnnFp32) {
  const auto oneDnn = load(MatrixPath::oneDnnFp32);
  const test::PanelProductsTaken panelled;
  ASSERT_TRUE(engine::runsPanelProducts()) << "the panel kernels need AVX2 with FMA and F16C";
  const auto panels = load(MatrixPath::openBlasFp32);
  expectClose(oneDnn, panels, kFp32Tolerance);
}

// A path whose check at its first use fails is not taken: the model loads on
// fp32 and reads as fp32 does.
TEST_P(MatrixPathCloseness, APathThatFailsItsCheckLoadsOnFp32) {
  const auto fp32 = load(fp32MatrixPath());
  const test::MatrixPathChecksSpoiled spoiled;
  const auto refused = load(test::bf16PathUnderTest());
  ASSERT_EQ(refused->model.matrixPath(), fp32MatrixPath());
  ASSERT_TRUE(engine::matrixPathRefusal().has_value());
  EXPECT_EQ(engine::matrixPathRefusal()->refused, test::bf16PathUnderTest());
  expectClose(fp32, refused, kFp32Tolerance);
}

// On bf16 the encoder's output and a decoded prefix's logits are the same
// bits on every thread count, on a model loaded on another: how the work is
// shared out never changes the order a sum adds in, so a window reads the
// same words whatever the machine leaves free.
TEST_P(MatrixPathCloseness, Bf16GivesTheSameBitsOnEveryThreadCount) {
  const MatrixPath path = test::bf16PathUnderTest();
  engine::fitWorkerThreadsToMachine(false);
  const auto restore = qScopeGuard([] {
    engine::fitWorkerThreadsToMachine(true);
    applyInferenceThreads(4);
  });
  const LogMel mel = logMelSpectrogram(sweep(8), GetParam().shape.melBins, kWindowSamples);
  const int sot = test::kTinyEndOfText + 1;
  const std::vector<std::vector<int>> steps{{sot, sot + 1, sot + 7}, {sot + 11}, {72, 258, 105, 32}, {40}, {41}};
  const auto read = [&](const WhisperModel& model) {
    std::vector<float> values = model.encode(mel.window(0));
    DecoderCache cache = model.startDecoding(values);
    for (const std::vector<int>& tokens : steps) {
      const std::vector<float> logits = model.decode(cache, tokens);
      values.insert(values.end(), logits.begin(), logits.end());
    }
    return values;
  };
  const auto sameBits = [](const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
  };
  const auto model = load(path);
  ASSERT_EQ(model->model.matrixPath(), path);
  applyInferenceThreads(1);
  const std::vector<float> alone = read(model->model);
  for (const int threads : {2, 3, 4, 8}) {
    applyInferenceThreads(threads);
    ASSERT_EQ(engine::passThreads(), threads);
    EXPECT_TRUE(sameBits(read(model->model), alone)) << "loaded on 4 threads, read on " << threads;
  }
  const auto onEight = [&] {
    applyInferenceThreads(8);
    return loadCheckpoint(m_folder, {}, path, KeyValuePrecision::fp32);
  }();
  applyInferenceThreads(1);
  EXPECT_TRUE(sameBits(read(onEight->model), alone)) << "loaded on 8 threads, read on 1";
  // A step of several windows gives the same bits on whatever count its
  // threads are held to (a token's step runs on the count that ran fastest).
  applyInferenceThreads(8);
  const std::vector<float> encoded = model->model.encode(mel.window(0));
  const auto stepOfThree = [&](std::optional<int> limit) {
    std::vector<DecoderCache> caches;
    std::vector<DecoderCache*> stepped;
    for (const std::vector<int>& prefix : {steps[0], steps[2], std::vector<int>{sot}}) {
      caches.push_back(model->model.startDecoding(encoded));
      model->model.decode(caches.back(), prefix);
    }
    for (DecoderCache& cache : caches) stepped.push_back(&cache);
    std::optional<engine::JobThreadLimit> held;
    if (limit) held.emplace(*limit);
    std::vector<float> logits = model->model.decodeEach(stepped, {sot + 3, 40, sot + 1});
    const std::vector<float> second = model->model.decodeEach(stepped, {41, 42, 43});
    logits.insert(logits.end(), second.begin(), second.end());
    return logits;
  };
  const std::vector<float> unlimited = stepOfThree(std::nullopt);
  for (const int limit : {1, 2, 3, 5})
    EXPECT_TRUE(sameBits(stepOfThree(limit), unlimited)) << "a step of three on at most " << limit << " threads";
}

INSTANTIATE_TEST_SUITE_P(Checkpoints, MatrixPathCloseness,
                         ::testing::Values(ReferenceCase{"mel80_f32", {}},
                                           ReferenceCase{"mel128_f16", {128, 64, 4, 2, 2, 128, 96, true, 11}},
                                           ReferenceCase{"two_layers", {80, 32, 2, 1, 2, 64, 96, false, 3}},
                                           // Wide enough that a token's products split into bands of
                                           // columns, the residual ones too.
                                           ReferenceCase{"banded", {80, 256, 4, 1, 1, 512, 96, true, 5}}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace brevio::whisper
