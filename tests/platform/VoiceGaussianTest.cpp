#include "platform/speech/VoiceActivity.h"
#include "platform/speech/VoiceEmbedding.h"
#include "platform/speech/VoiceGaussian.h"

#include "speech/speakers/VoiceMixes.h"
#include "speech/whisper/SpokenAudio.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace brevio {
namespace {

constexpr int kRate = 16000;

// Two seconds of a voiced buzz on `pitch` Hz whose loudness and pitch wander
// like speech, with a breath of deterministic noise; `brightness` tilts the
// harmonics the way two vocal tracts differ.
std::vector<float> voice(double pitch, double brightness, unsigned seed) {
  std::vector<float> out(std::size_t(2 * kRate));
  double phase = 0;
  unsigned noise = seed;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / kRate;
    phase += 2 * M_PI * pitch * (1 + 0.05 * std::sin(2 * M_PI * 3 * t + seed)) / kRate;
    double v = 0;
    for (int h = 1; h <= 20; ++h) v += std::sin(h * phase) * std::pow(h, -brightness);
    noise = noise * 1664525u + 1013904223u;
    const double breath = (double(noise >> 8) / double(1u << 24) - 0.5) * 0.01;
    out[i] = float(0.1 * v * (0.6 + 0.4 * std::sin(2 * M_PI * 4 * t + seed)) + breath);
  }
  return out;
}

VoiceGaussian gaussianOf(const std::vector<float>& samples) {
  const SpeechFrames frames = analyseSpeech(samples);
  return voiceGaussian(frames, voicedFrames(frames), 0, frames.count);
}

TEST(VoiceGaussian, GainPartsTwoVoicesAndJoinsOne) {
  struct Case {
    const char* what;
    double pitch, brightness;
    bool apart;
  };
  const VoiceGaussian reference = gaussianOf(voice(110, 1.0, 1));
  const std::vector<Case> cases = {
      {"the same voice later", 110, 1.0, false},
      {"a voice an octave higher", 220, 1.0, true},
      {"a voice of the same pitch and a darker tract", 110, 3.0, true},
  };
  for (const Case& c : cases) {
    const double gain = twoVoicesGain(reference, gaussianOf(voice(c.pitch, c.brightness, 7)), 2.0);
    EXPECT_EQ(gain > 0, c.apart) << c.what << ": " << gain;
  }
}

TEST(VoiceGaussian, ClusteringFindsTheVoicesOrTheAskedNumber) {
  std::vector<VoiceGaussian> stretches;
  for (unsigned k = 0; k < 6; ++k) stretches.push_back(gaussianOf(voice(k % 2 ? 220 : 110, 1.0, k)));
  EXPECT_EQ(clusterVoices(stretches), (std::vector<int>{0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(clusterVoices(stretches, {}, 1), (std::vector<int>(6, 0)));
  EXPECT_EQ(clusterVoices(stretches, {}, 6), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(clusterVoices({}).empty());
}

TEST(VoiceGaussian, StretchesJoinByAddingTheirFrames) {
  const std::vector<float> samples = voice(140, 1.0, 3);
  const SpeechFrames frames = analyseSpeech(samples);
  const std::vector<bool> voiced = voicedFrames(frames);
  VoiceGaussian joined = voiceGaussian(frames, voiced, 0, 80);
  joined.add(voiceGaussian(frames, voiced, 80, frames.count));
  const VoiceGaussian whole = voiceGaussian(frames, voiced, 0, frames.count);
  EXPECT_EQ(joined.frames, whole.frames);
  EXPECT_NEAR(joined.logDeterminant(), whole.logDeterminant(), 1e-6 * std::abs(whole.logDeterminant()));
}

TEST(VoiceGaussian, AShortStretchKeepsItsWeightAgainstALongVoice) {
  // Twenty minutes of one voice against two seconds of another: the long
  // side's size must not shrink what the short side shows.
  struct Case {
    const char* what;
    double pitch, brightness;
    bool apart;
  };
  const std::vector<Case> cases = {
      {"the same voice", 110, 1.0, false},
      {"a voice a fifth higher", 165, 1.0, true},
      {"a voice of the same pitch and a darker tract", 110, 3.0, true},
  };
  const VoiceGaussian once = gaussianOf(voice(110, 1.0, 1));
  VoiceGaussian longVoice;
  for (int k = 0; k < 600; ++k) longVoice.add(once);
  for (const Case& c : cases) {
    const double gain = twoVoicesGain(longVoice, gaussianOf(voice(c.pitch, c.brightness, 7)), 2.5);
    EXPECT_EQ(gain > 0, c.apart) << c.what << ": " << gain;
  }
}

// The windows of one espeak-ng line, as the diarizer cuts them: 3 s apart.
std::vector<VoiceGaussian> windowsOf(const QVector<float>& samples) {
  const std::vector<float> track(samples.begin(), samples.end());
  const SpeechFrames frames = analyseSpeech(track);
  const std::vector<bool> voiced = voicedFrames(frames);
  std::vector<VoiceGaussian> windows;
  for (int at = 0; at + 100 <= frames.count; at += 300) windows.push_back(voiceGaussian(frames, voiced, at, at + 300));
  return windows;
}

TEST(VoiceGaussian, AStretchPlayedAgainIsARepeatAndOtherSpeechIsNot) {
  if (const std::string missing = test::missingPrograms({{"espeak-ng", "espeak-ng"}}); !missing.empty()) FAIL() << missing;
  const QString line = QStringLiteral("The supplier says the new parts arrive at the end of the month");
  const auto first = test::speak(line, 150, QStringLiteral("en-us+m3"));
  ASSERT_TRUE(first);
  // Played again a little later, off the analysis frames' grid.
  QVector<float> replayed(37, 0.0f);
  replayed.append(*first);
  struct Case {
    const char* what;
    std::optional<QVector<float>> again;
    bool repeat;
  };
  const std::vector<Case> cases = {
      {"the line played again", replayed, true},
      {"the line said again far more slowly", test::speak(line, 110, QStringLiteral("en-us+m3")), false},
      {"the line said by another voice", test::speak(line, 150, QStringLiteral("en-us+f4")), false},
      {"another line of the same voice",
       test::speak(QStringLiteral("Then we should move the announcement until the parts are here"), 150,
                   QStringLiteral("en-us+m3")),
       false},
  };
  const std::vector<VoiceGaussian> heardFirst = windowsOf(*first);
  for (const Case& c : cases) {
    ASSERT_TRUE(c.again) << c.what;
    std::vector<VoiceGaussian> stretches = heardFirst;
    const std::vector<VoiceGaussian> heardAgain = windowsOf(*c.again);
    stretches.insert(stretches.end(), heardAgain.begin(), heardAgain.end());
    const std::vector<std::size_t> firsts = firstHearings(stretches);
    for (std::size_t i = 0; i < heardFirst.size(); ++i) EXPECT_EQ(firsts[i], i) << c.what;
    for (std::size_t i = heardFirst.size(); i < stretches.size(); ++i)
      EXPECT_EQ(firsts[i] < heardFirst.size(), c.repeat) << c.what << ", window " << i - heardFirst.size();
  }
}

// Three people as an import holds them: a woman and a man of espeak-ng close
// in pitch (a British woman lowered, a US man raised) and the recorded woman
// through a telephone line (300 to 3400 Hz, 8 kHz μ-law). Neither the line's
// narrow band nor the near pitch may join two of them, and no one of them may
// split by what they say.
TEST(VoiceGaussian, TwoVoicesOfNearPitchAndOneOnATelephoneLineAreThreeVoices) {
  const std::string missing = test::missingPrograms({{"espeak-ng", "espeak-ng"}, {"ffmpeg", "ffmpeg"}});
  ASSERT_TRUE(missing.empty()) << missing;
  const test::MixVoice people[] = {{"en+f2", 20}, {"en-us", 85}, {nullptr, 0, 0, 0.6f, 0, true}};
  const QStringList& sentences = test::mixSentences()[2];
  const QStringList& prompts = test::mixPrompts()[2];
  std::vector<VoiceGaussian> windows;
  std::vector<int> personOf;
  double pitch[2] = {};
  // Turns in an order where each person follows each other one.
  const int order[] = {0, 2, 1, 0, 1, 2, 0, 2, 1};
  for (int turn = 0; turn < int(std::size(order)); ++turn) {
    const int person = order[turn];
    const QVector<float> said = test::mixSpeech(people[person], person == 2 ? prompts[turn % prompts.size()]
                                                                            : sentences[turn % sentences.size()]);
    ASSERT_FALSE(said.isEmpty()) << "person " << person << ", turn " << turn;
    const std::vector<VoiceGaussian> turnWindows = windowsOf(said);
    windows.insert(windows.end(), turnWindows.begin(), turnWindows.end());
    personOf.insert(personOf.end(), turnWindows.size(), person);
    if (person < 2 && pitch[person] == 0) {
      const std::vector<float> track(said.begin(), said.end());
      const SpeechFrames frames = analyseSpeech(track);
      pitch[person] = medianPitch(track, voicedFrames(frames), 0, frames.count);
    }
  }
  // The fixture holds what it says: the two synthetic voices within a tenth of each other.
  ASSERT_GT(pitch[0], 0);
  ASSERT_GT(pitch[1], 0);
  EXPECT_LT(std::max(pitch[0], pitch[1]) / std::min(pitch[0], pitch[1]), 1.1) << pitch[0] << " Hz, " << pitch[1] << " Hz";
  const std::vector<int> labels = clusterVoices(windows);
  std::vector<int> labelOf(3, -1);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (labelOf[std::size_t(personOf[i])] < 0) labelOf[std::size_t(personOf[i])] = labels[i];
    EXPECT_EQ(labels[i], labelOf[std::size_t(personOf[i])]) << "window " << i << " of person " << personOf[i];
  }
  EXPECT_EQ(*std::max_element(labels.begin(), labels.end()) + 1, 3);
  EXPECT_NE(labelOf[0], labelOf[1]);
  EXPECT_NE(labelOf[0], labelOf[2]);
  EXPECT_NE(labelOf[1], labelOf[2]);
}

}  // namespace
}  // namespace brevio
