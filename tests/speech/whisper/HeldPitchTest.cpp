// Music is no voice to the voice measure, whose every other test it passes:
// an instrument holds each note's pitch, a voice's pitch wanders. Speech
// over the same music keeps its voice.
#include "NonSpeechSounds.h"
#include "RecognitionCases.h"
#include "platform/speech/whisper/WindowVoice.h"
#include "platform/whisper/RecordedSpeech.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brevio {
namespace {

// The voiced stretches of `samples`, window by window as the recognizer
// measures them.
std::vector<VoicedSpan> stretchesByWindow(const QVector<float>& samples) {
  const std::vector<float> all(samples.begin(), samples.end());
  const double seconds = double(all.size()) / 16000.0;
  std::vector<VoicedSpan> stretches;
  for (double start = 0; start < seconds; start += 30) {
    const std::vector<VoicedSpan> window = whisper::voicedStretches(all, start, std::min(seconds, start + 30));
    stretches.insert(stretches.end(), window.begin(), window.end());
  }
  return stretches;
}

double secondsOf(const QVector<float>& samples) { return double(samples.size()) / 16000.0; }

TEST(HeldPitch, ChordsAndAMelodyHoldNoVoiceAloneOrAfterSpeech) {
  const std::vector<VoicedSpan> music = stretchesByWindow(test::chordsAndMelody());
  EXPECT_EQ(whisper::voicedSeconds(music), 0.0);
  const auto recording = test::speechThenSound(test::chordsAndMelody());
  ASSERT_TRUE(recording) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const std::vector<VoicedSpan> stretches = stretchesByWindow(recording->samples);
  EXPECT_EQ(whisper::voiceBetween(stretches, recording->speechEnd + 0.5, INFINITY), 0.0);
  EXPECT_GE(whisper::voiceBetween(stretches, 0, recording->speechEnd), 0.85 * recording->speechEnd);
}

struct Speech {
  const char* name;
  std::function<std::optional<QVector<float>>()> make;
};

class VoiceOverMusic : public testing::TestWithParam<Speech> {};

// A voice, synthetic or recorded, is voice nearly all through, and with the
// chords and melody under it, as loud as itself, still for most of what was
// voice alone: the music fills its pauses and masks some of its softer
// syllables.
TEST_P(VoiceOverMusic, KeepsItsVoice) {
  const std::optional<QVector<float>> speech = GetParam().make();
  ASSERT_TRUE(speech && !speech->isEmpty())
      << test::missingPrograms({{"espeak-ng", "espeak-ng"}, {"ffmpeg", "ffmpeg"}});
  const QVector<float> sentence = test::withoutSilentEnds(*speech);
  const QVector<float> music = test::chordsAndMelody();
  double voicePower = 0;
  double musicPower = 0;
  for (qsizetype i = 0; i < sentence.size(); ++i) {
    voicePower += double(sentence[i]) * sentence[i];
    musicPower += double(music[i]) * music[i];
  }
  const float gain = float(std::sqrt(voicePower / musicPower));
  QVector<float> mix = sentence;
  for (qsizetype i = 0; i < mix.size(); ++i) mix[i] += gain * music[i];
  const double alone = whisper::voicedSeconds(stretchesByWindow(sentence));
  EXPECT_GE(alone, 0.85 * secondsOf(sentence)) << GetParam().name;
  EXPECT_GE(whisper::voicedSeconds(stretchesByWindow(mix)), 0.7 * alone) << GetParam().name << " alone " << alone;
}

std::optional<QVector<float>> prompt(const char* name) {
  const std::vector<float> samples = test::recordedPrompt(QString::fromLatin1(name));
  return QVector<float>(samples.begin(), samples.end());
}

INSTANTIATE_TEST_SUITE_P(
    Voices, VoiceOverMusic,
    testing::Values(Speech{"us_m3", [] { return test::spoken(test::kSlides, "en-us+m3", 160); }},
                    Speech{"us_f2", [] { return test::spoken(test::kSlides, "en-us+f2", 140); }},
                    Speech{"gb_m1_soft", [] { return test::spoken(test::kSlides, "en-gb+m1", 140, 0.1f); }},
                    Speech{"recorded_woman", [] { return prompt("conf-adminmenu"); }}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace brevio
