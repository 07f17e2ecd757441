// While a pass keeps it, the encoder's working memory stays from one window
// to the next: a window read on memory another window left gives the very
// bits it gave on fresh memory, on every matrix path, passes at once too,
// and the memory is given back once nothing keeps it.
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "platform/whisper/TinyWhisperModel.h"
#include "support/MatrixPathsUnderTest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

namespace brevio::whisper {

using engine::MatrixPath;

namespace {

// Wide enough that the encoder's activations fill large pages, which are
// what is kept; one layer each, so that random weights load quickly.
test::TinyWhisperShape wideShape() {
  test::TinyWhisperShape shape;
  shape.width = 512;
  shape.heads = 8;
  shape.encoderLayers = 1;
  shape.decoderLayers = 1;
  shape.ffn = 2048;
  shape.seed = 13;
  return shape;
}

std::vector<float> tone(double hertz, double seconds) {
  std::vector<float> samples(static_cast<size_t>(seconds * kSampleRate));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * hertz * static_cast<double>(i) / kSampleRate));
  return samples;
}

// Voiced sound as the voice measure hears it: a buzz at a voice's pitch in
// syllables four times a second.
std::vector<float> buzz(double seconds) {
  std::vector<float> samples(static_cast<size_t>(seconds * kSampleRate));
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double saw = 2 * std::fmod(140 * t, 1.0) - 1;
    samples[i] = static_cast<float>(0.3 * saw * std::max(0.0, std::sin(2 * M_PI * 4 * t)));
  }
  return samples;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// What a window gives: its encoding, then the audio's keys and values.
std::vector<float> readingOf(const WhisperModel& model, const std::vector<float>& mel) {
  std::vector<float> values = model.encode(mel);
  const std::shared_ptr<const CrossKeyValues> audio = model.crossKeyValues(values);
  for (const engine::Weights& layer : audio->layers) values.insert(values.end(), layer.begin(), layer.end());
  for (const engine::HalfWeights& layer : audio->halfLayers)
    for (const uint16_t half : layer) values.push_back(static_cast<float>(half));
  return values;
}

class KeptScratch : public ::testing::TestWithParam<MatrixPath> {
 protected:
  static void SetUpTestSuite() {
    s_folder = new QString(test::makeTempFolder(QStringLiteral("kept-scratch")));
    test::writeTinyWhisperModel(*s_folder, wideShape());
  }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }

  std::shared_ptr<WhisperBundle> load() {
    engine::applyInferenceThreads(4);
    std::shared_ptr<WhisperBundle> bundle = loadCheckpoint(*s_folder, {}, GetParam(), engine::KeyValuePrecision::half);
    EXPECT_EQ(bundle->model.matrixPath(), GetParam());
    return bundle;
  }

  const std::vector<float> m_low = logMelSpectrogram(tone(220, 6), 80, kWindowSamples).window(0);
  const std::vector<float> m_high = logMelSpectrogram(tone(1800, 9), 80, kWindowSamples).window(0);

 private:
  static QString* s_folder;
};

QString* KeptScratch::s_folder = nullptr;

TEST_P(KeptScratch, AWindowReadOnMemoryAnotherLeftGivesTheBitsOfFreshMemory) {
  const std::shared_ptr<WhisperBundle> bundle = load();
  const WhisperModel& model = bundle->model;
  std::optional<engine::ScratchPool::Keeping> keeping(std::in_place, model.keepScratch());
  EXPECT_EQ(model.scratchBytes(), 0u) << "memory held before any window was read";
  const std::vector<float> fresh = readingOf(model, m_low);
  const size_t kept = model.scratchBytes();
  EXPECT_GT(kept, 0u) << "nothing was kept for the next window";
  const std::vector<float> other = readingOf(model, m_high);
  EXPECT_FALSE(sameBits(other, fresh)) << "the two windows read alike, so the check below would see nothing";
  EXPECT_TRUE(sameBits(readingOf(model, m_low), fresh)) << "the window read otherwise on the memory the other left";
  EXPECT_EQ(model.scratchBytes(), kept) << "the second and third windows took more memory than the first";
  keeping.reset();
  EXPECT_EQ(model.scratchBytes(), 0u) << "the memory stayed once nothing kept it";
  EXPECT_TRUE(sameBits(readingOf(model, m_low), fresh)) << "the window read otherwise with nothing kept";
  EXPECT_EQ(model.scratchBytes(), 0u);
}

TEST_P(KeptScratch, PassesAtOnceShareTheKeptMemoryAndReadAsAlone) {
  const std::shared_ptr<WhisperBundle> bundle = load();
  const WhisperModel& model = bundle->model;
  const std::vector<float> low = readingOf(model, m_low);
  const std::vector<float> high = readingOf(model, m_high);
  int lowDiffered = 0;
  int highDiffered = 0;
  {
    const engine::ScratchPool::Keeping pass = model.keepScratch();
    std::thread beside([&] {
      const engine::ScratchPool::Keeping otherPass = model.keepScratch();
      for (int round = 0; round < 3; ++round) highDiffered += !sameBits(readingOf(model, m_high), high);
    });
    for (int round = 0; round < 3; ++round) lowDiffered += !sameBits(readingOf(model, m_low), low);
    beside.join();
  }
  EXPECT_EQ(lowDiffered, 0);
  EXPECT_EQ(highDiffered, 0);
  EXPECT_EQ(model.scratchBytes(), 0u);
}

TEST_P(KeptScratch, APassGivesItsMemoryBackAsItEnds) {
  const std::shared_ptr<WhisperBundle> bundle = load();
  DecodingOptions options;
  options.language = QStringLiteral("en");
  options.sampleLength = 12;
  std::vector<WindowTrace> trace;
  transcribeSamples(*bundle, buzz(40), options, nullptr, &trace);
  EXPECT_GT(trace.size(), 1u) << "the pass read one window, so nothing was kept between two";
  EXPECT_EQ(bundle->model.scratchBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, KeptScratch,
                         ::testing::Values(MatrixPath::openBlasFp32, MatrixPath::oneDnnFp32, test::bf16PathUnderTest()),
                         [](const auto& param) { return matrixPathName(param.param).replace(u' ', u'_').replace(u'-', u'_').toStdString(); });

}  // namespace
}  // namespace brevio::whisper
