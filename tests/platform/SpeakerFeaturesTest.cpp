#include "platform/speech/DominantLanguage.h"
#include "platform/speech/SpeakerDiarizer.h"
#include "platform/speech/SpeechFrames.h"
#include "platform/speech/VoiceActivity.h"
#include "platform/speech/VoiceEmbedding.h"
#include "platform/speech/engine/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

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

// Noise with most of its power low, as a fan or a hissing line has it:
// white noise through a one-pole low-pass.
std::vector<float> fanNoise(double seconds, float level, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> white(0.0f, 1.0f);
  std::vector<float> out(std::size_t(seconds * kRate));
  float low = 0;
  for (float& sample : out) {
    low = 0.9f * low + 0.1f * white(random);
    sample = level * low;
  }
  return out;
}

// Syllables: the buzz swelling and fading four times a second, 26 dB apart.
std::vector<float> syllables(double seconds, double pitch) {
  std::vector<float> out = buzz(seconds, 0, seconds, pitch);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] *= float(0.05 + 0.95 * std::pow(std::sin(M_PI * 4 * double(i) / kRate), 2));
  return out;
}

// Drop-outs of a starved capture: every half second, 50 to 300 ms of zeros.
std::vector<float> withDropOuts(std::vector<float> samples) {
  std::mt19937 random(5);
  for (std::size_t at = kRate / 2; at < samples.size(); at += kRate / 2) {
    const std::size_t length = std::uniform_int_distribution<std::size_t>(800, 4800)(random);
    std::fill(samples.begin() + long(at), samples.begin() + long(std::min(samples.size(), at + length)), 0.0f);
  }
  return samples;
}

std::vector<float> scaled(std::vector<float> samples, float gain) {
  for (float& sample : samples) sample *= gain;
  return samples;
}

std::vector<float> mixed(std::vector<float> a, const std::vector<float>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] += b[i];
  return a;
}

double voicedSeconds(const std::vector<float>& samples) {
  const SpeechFrames frames = analyseSpeech(samples);
  double seconds = 0;
  for (const VoicedSpan& span : withoutSteadySound(frames, voicedSpans(frames, voicedFrames(frames), 0.2)))
    seconds += span.end - span.start;
  return seconds;
}

TEST(VoiceActivity, SteadySoundIsNotVoiceButSyllablesAreInNoiseToo) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    bool voice;
  };
  const std::vector<Case> cases = {
      {"fan noise", fanNoise(10, 0.3f, 1), false},
      {"fan noise with drop-outs", withDropOuts(fanNoise(10, 0.3f, 2)), false},
      {"a held tone", buzz(10, 0, 10, 140), false},
      {"syllables", syllables(10, 140), true},
      {"syllables with drop-outs", withDropOuts(syllables(10, 180)), true},
      {"syllables over fan noise", mixed(syllables(10, 120), fanNoise(10, 0.02f, 3)), true},
      // A soft speaker far from the microphone: the loudest frames near
      // -50 dBFS, the syllables' troughs below -70.
      {"soft syllables", scaled(syllables(10, 140), 0.03f), true},
      {"soft fan noise", fanNoise(10, 0.003f, 4), false},
  };
  for (const Case& c : cases) {
    const SpeechFrames frames = analyseSpeech(c.samples);
    const double framed = [&] {
      double seconds = 0;
      for (const VoicedSpan& span : voicedSpans(frames, voicedFrames(frames), 0.2)) seconds += span.end - span.start;
      return seconds;
    }();
    EXPECT_GT(framed, 3.0) << c.name << ": the frame tests alone must take it for voice, or the case shows nothing";
    if (c.voice)
      EXPECT_GT(voicedSeconds(c.samples), 0.8 * framed) << c.name;
    else
      EXPECT_EQ(voicedSeconds(c.samples), 0.0) << c.name;
  }
}

std::vector<float> joined(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Speech that runs into steady sound with no pause, or out of it, keeps its
// own frames; only the steady ones go.
TEST(VoiceActivity, SpeechBesideSteadySoundKeepsItsSpeech) {
  const std::vector<float> speech = syllables(5, 140);
  const std::vector<float> fan = fanNoise(15, 0.1f, 6);
  for (const auto& [name, samples] : {std::pair{"then fan noise", joined(speech, fan)},
                                      std::pair{"after fan noise", joined(fan, speech)}}) {
    const SpeechFrames frames = analyseSpeech(samples);
    double framed = 0;
    for (const VoicedSpan& span : voicedSpans(frames, voicedFrames(frames), 0.2)) framed += span.end - span.start;
    ASSERT_GT(framed, 15.0) << name << ": the frame tests alone must bridge the speech and the noise";
    const double voiced = voicedSeconds(samples);
    EXPECT_GT(voiced, 4.0) << name;
    EXPECT_LT(voiced, 6.5) << name << ": the noise is no voice";
  }
}

// Breaths close to the microphone: bursts of low-passed noise, swelling and
// fading, 0.5 to 1 s each, every 3.5 s.
std::vector<float> breaths(double seconds) {
  std::vector<float> out(std::size_t(seconds * kRate), 0.0f);
  const std::vector<float> noise = fanNoise(seconds, 1.0f, 9);
  for (double at = 0.5; at + 1 < seconds; at += 3.5) {
    const double lasts = 0.5 + 0.5 * std::fmod(at * 0.37, 1.0);
    for (std::size_t i = 0; i < std::size_t(lasts * kRate); ++i) {
      const double t = double(i) / (lasts * kRate);
      out[std::size_t(at * kRate) + i] = float(0.3 * noise[std::size_t(at * kRate) + i] * std::sin(M_PI * t));
    }
  }
  return out;
}

double voiceLeftByBreathRule(const std::vector<float>& samples) {
  const SpeechFrames frames = analyseSpeech(samples);
  double seconds = 0;
  for (const VoicedSpan& span : withoutBreath(samples, frames, voicedSpans(frames, voicedFrames(frames), 0.2)))
    seconds += span.end - span.start;
  return seconds;
}

// Breath is noise through the throat: no frame of it repeats at a voice's
// pitch, as every vowel does, in noise too.
TEST(VoiceActivity, BreathIsNotVoiceButSyllablesAre) {
  const std::vector<float> breath = breaths(20);
  const SpeechFrames frames = analyseSpeech(breath);
  double framed = 0;
  for (const VoicedSpan& span : voicedSpans(frames, voicedFrames(frames), 0.2)) framed += span.end - span.start;
  ASSERT_GT(framed, 2.0) << "the frame tests alone must take the breaths for voice, or the case shows nothing";
  EXPECT_EQ(voiceLeftByBreathRule(breath), 0.0);
  EXPECT_GT(voiceLeftByBreathRule(syllables(10, 140)), 8.0);
  EXPECT_GT(voiceLeftByBreathRule(syllables(10, 90)), 8.0);
  EXPECT_GT(voiceLeftByBreathRule(mixed(syllables(10, 120), fanNoise(10, 0.02f, 3))), 8.0);
  EXPECT_GT(voiceLeftByBreathRule(scaled(syllables(10, 140), 0.03f)), 8.0);
  EXPECT_GT(voiceLeftByBreathRule(mixed(syllables(10, 220), fanNoise(10, 0.08f, 3))), 8.0);
}

// The lowest voice the rule takes, 62.5 Hz, repeats at its longest lag,
// whose peak is judged against the lag past it: every sample that takes is
// one of the recording's, to the recording's end (the sanitizer runs see a
// read past them).
TEST(VoiceActivity, TheLowestVoiceIsVoiceToTheRecordingsEnd) {
  EXPECT_GT(voiceLeftByBreathRule(syllables(10, 62.5)), 8.0);
  EXPECT_GT(voiceLeftByBreathRule(syllables(2.3, 62.5)), 1.5);
}

// A held note: a tone whose pitch stays put while it swells and fades, as
// an instrument's does.
std::vector<float> heldNotes(double seconds, double pitch) {
  std::vector<float> out = buzz(seconds, 0, seconds, pitch);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] *= float(0.1 + 0.9 * std::exp(-std::fmod(double(i) / kRate, 0.8) * 3));
  return out;
}

// The breath and held-pitch rules measure frame after frame, shared out
// among the engine's threads: what they keep does not depend on how many
// there are, in a recording of syllables, breaths and held notes whose
// spans are too many and too long for one slice.
TEST(VoiceActivity, BreathAndHeldPitchKeepTheSameSpansOnOneThreadAndOnMany) {
  std::vector<float> samples = joined(joined(syllables(6.3, 140), breaths(8)), heldNotes(5.1, 220));
  samples = joined(joined(samples, mixed(syllables(4.7, 95), fanNoise(4.7, 0.02f, 8))), heldNotes(3, 330));
  const SpeechFrames frames = analyseSpeech(samples);
  const std::vector<VoicedSpan> spans = voicedSpans(frames, voicedFrames(frames), 0.2);
  const auto kept = [&] {
    return std::pair{withoutBreath(samples, frames, spans), withoutHeldPitch(samples, frames, spans)};
  };
  const int threads = engine::workerThreads();
  engine::setWorkerThreads(1);
  const auto alone = kept();
  engine::setWorkerThreads(7);
  const auto shared = kept();
  engine::setWorkerThreads(threads);
  ASSERT_LT(alone.first.size(), spans.size()) << "the breaths must be taken out, or the case shows nothing";
  ASSERT_FALSE(alone.first.empty());
  double notHeld = 0;
  for (const VoicedSpan& span : alone.second) notHeld += span.end - span.start;
  double framed = 0;
  for (const VoicedSpan& span : spans) framed += span.end - span.start;
  ASSERT_LT(notHeld, framed - 3.0) << "the held notes must be taken out, or the case shows nothing";
  EXPECT_EQ(shared.first, alone.first);
  EXPECT_EQ(shared.second, alone.second);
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
