#include "platform/speech/DominantLanguage.h"
#include "platform/speech/SpeakerDiarizer.h"
#include "platform/speech/SpeechFrames.h"
#include "platform/speech/VoiceActivity.h"
#include "platform/speech/VoiceEmbedding.h"
#include "platform/speech/engine/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

constexpr int kRate = 16000;

// A buzz of harmonics on `pitch` Hz between `from` and `to` seconds.
std::vector<float> buzz(double seconds, double from, double to, double pitch) {
  std::vector<float> out(std::size_t(seconds * kRate), 0.0f);
  for (std::size_t i = std::size_t(from * kRate); i < std::size_t(to * kRate) && i < out.size(); ++i) {
    const double t = double(i) / kRate;
    double v = 0;
    for (int h = 1; h <= 10; ++h) v += std::sin(2 * M_PI * pitch * h * t) / h;
    out[i] = float(0.1 * v);
  }
  return out;
}

TEST(VoiceActivity, FindsTheVoicedStretch) {
  const std::vector<float> samples = buzz(4, 1.0, 2.5, 140);
  const SpeechFrames frames = analyseSpeech(samples);
  const auto spans = voicedSpans(frames, voicedFrames(frames), 0.5);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_NEAR(spans[0].start, 1.0, 0.05);
  EXPECT_NEAR(spans[0].end, 2.5, 0.05);
  const std::vector<float> silence(std::size_t(2 * kRate), 0.0f);
  const SpeechFrames quiet = analyseSpeech(silence);
  EXPECT_TRUE(voicedSpans(quiet, voicedFrames(quiet), 0.5).empty());
}

// The frames are shared out among the engine's threads: each comes out as
// one thread alone computes it, whatever the thread count and however the
// slices fall (a recording whose frame count is no multiple of a slice).
TEST(SpeechFrames, AreTheSameOnOneThreadAndOnMany) {
  std::vector<float> samples = buzz(7.3, 0.5, 3.0, 140);
  const std::vector<float> other = buzz(7.3, 4.0, 6.9, 210);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] += other[i] + 0.001f * float((i * 7919) % 13);
  const int threads = engine::workerThreads();
  engine::setWorkerThreads(1);
  const SpeechFrames alone = analyseSpeech(samples);
  engine::setWorkerThreads(8);
  const SpeechFrames shared = analyseSpeech(samples);
  engine::setWorkerThreads(threads);
  ASSERT_EQ(alone.count, 1 + (int(samples.size()) - SpeechFrames::kWindow) / SpeechFrames::kHop);
  EXPECT_EQ(shared.count, alone.count);
  EXPECT_EQ(shared.logMel, alone.logMel);
  EXPECT_EQ(shared.levelDb, alone.levelDb);
  EXPECT_EQ(shared.flatness, alone.flatness);
  EXPECT_EQ(analyseSpeech(std::vector<float>(SpeechFrames::kWindow - 1, 0.1f)).count, 0);
}

TEST(VoiceEmbedding, PitchIsFoundWithoutOctaveErrors) {
  for (const double pitch : {95.0, 140.0, 210.0, 320.0}) {
    const std::vector<float> samples = buzz(2, 0, 2, pitch);
    const SpeechFrames frames = analyseSpeech(samples);
    const std::vector<bool> voiced = voicedFrames(frames);
    EXPECT_NEAR(medianPitch(samples, voiced, 0, frames.count), pitch, pitch * 0.03) << pitch;
  }
}

TEST(VoiceEmbedding, VectorsAreUnitLengthAndNeedAQuarterSecond) {
  const std::vector<float> samples = buzz(2, 0, 2, 140);
  const SpeechFrames frames = analyseSpeech(samples);
  const std::vector<bool> voiced = voicedFrames(frames);
  const std::vector<float> vector = voiceEmbedding(samples, frames, voiced, 0, frames.count);
  ASSERT_EQ(vector.size(), std::size_t(kVoiceEmbeddingSize));
  double norm = 0;
  for (float v : vector) norm += double(v) * v;
  EXPECT_NEAR(norm, 1.0, 1e-5);
  EXPECT_TRUE(voiceEmbedding(samples, frames, voiced, 0, kMinimumEmbeddingFrames - 1).empty());
}

TEST(SpeakerDiarizer, AverageLinkageGroupsCloseVectors) {
  const std::vector<std::vector<float>> vectors = {{1, 0, 0}, {0.99f, 0.1f, 0}, {0, 1, 0}, {0.1f, 0.99f, 0}, {0, 0, 1}};
  EXPECT_EQ(clusterByAverageLinkage(vectors, 0.5f), (std::vector<int>{0, 0, 1, 1, 2}));
  EXPECT_EQ(clusterByAverageLinkage(vectors, 0.5f, 2).size(), 5u);
  const std::vector<int> two = clusterByAverageLinkage(vectors, 0.5f, 2);
  EXPECT_EQ(*std::max_element(two.begin(), two.end()), 1);
  EXPECT_EQ(clusterByAverageLinkage(vectors, 0.001f), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(clusterByAverageLinkage({}, 0.5f).empty());
}

TEST(DominantLanguage, CommonWordsAndScriptsDecide) {
  struct Case {
    const char* text;
    std::optional<QString> language;
  };
  const QList<Case> cases = {
      {"We think the release is ready and we will ship it on friday", QStringLiteral("en")},
      {"Nous pensons que la version est prête et nous la livrons vendredi", QStringLiteral("fr")},
      {"Wir denken dass die Version fertig ist und wir liefern sie am Freitag", QStringLiteral("de")},
      {"Мы думаем, что версия готова", QStringLiteral("ru")},
      {"Kubernetes Terraform Grafana", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(dominantLanguage(QString::fromUtf8(c.text)), c.language) << c.text;
}

}  // namespace
}  // namespace brevio
