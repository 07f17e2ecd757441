// The published Whisper base weights, installed where a download puts them
// and loaded by the engine's own loading code, transcribe speech through the
// meeting's final pass; the words are judged by their error rate.
#include "SpeechTestSupport.h"
#include "SpokenAudio.h"
#include "audio/TrackSource.h"
#include "platform/core/Log.h"
#include "platform/whisper/RecordedSpeech.h"
#include "speech/whisper/SegmentFilter.h"
#include "speech/whisper/WhisperEngine.h"
#include "speech/whisper/WhisperModelFiles.h"
#include "support/AwaitTask.h"
#include "support/RealWhisperModel.h"
#include "support/TestSupport.h"
#include "support/WordErrorRate.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <random>

namespace brevio {
namespace {

const QString kBase = QString::fromLatin1(kWhisperBase);
// What a reader of the transcript needs: clear speech at most one word in
// ten wrong, so a note reads as what was said; fast or high synthetic
// voices, which the base model hears worse, at most one in four, so the
// gist still comes through.
constexpr double kClearSpeech = 0.10;
constexpr double kHardSpeech = 0.25;
constexpr const char* kPromptPackages =
    "Debian packages asterisk-core-sounds-en-g722 and asterisk-core-sounds-en (scripts/packages/whisper.txt); "
    "./scripts/setup installs them";

QVector<float> samplesOf(const std::vector<float>& samples) { return QVector<float>(samples.begin(), samples.end()); }

// A fresh data folder with the real base model where its download puts it,
// the real recognizer, and no stand-in or download to fall back on.
class RealWhisper : public testing::Test {
 protected:
  void SetUp() override {
    const QString published = test::realWhisperBaseFolder();
    ASSERT_FALSE(published.isEmpty());
    QDir(whisperModelsFolder()).removeRecursively();
    const QString folder = whisperModelFolder(kBase);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(test::linkWhisperCheckpoint(published, folder));
    overrideSpeechRecognizer(nullptr);
    ModelLoadCoordinator::overrideShared(&coordinator);
    setShippedModelsFolderForTesting(std::nullopt);
    overrideModelDownload([](QString variant, QString, FetchProgress, CancellationToken) -> QCoro::Task<void> {
      ADD_FAILURE() << "The installed model " << variant.toStdString() << " was downloaded again.";
      co_return;
    });
    whisperEngineHooks() = WhisperEngineHooks{};
  }

  void TearDown() override {
    engine.reset();
    ModelLoadCoordinator::overrideShared(nullptr);
    overrideModelDownload({});
  }

  // The meeting's final pass over `samples`; its segments' text.
  QString transcribe(const QVector<float>& samples) {
    QVector<TranscriptionResult> results;
    try {
      results = test::awaitTask(engine->runFinalPass(trackInMemory(samples), true, MeetingEngine::whisper, false));
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
      return {};
    }
    EXPECT_EQ(engine->pipeVariant(), kBase);
    EXPECT_FALSE(whisperModelIsStandIn(kBase));
    // What the meeting keeps: segments that hold speech.
    const QVector<TranscriptionResult> kept = dropNonSpeechSegments(results, std::nullopt);
    QString text;
    for (const TranscriptionResult& result : kept) {
      for (const RecognizedSegment& segment : result.segments) {
        text += stripSpecialTokens(segment.text) + u' ';
        std::cout << "  kept segment " << segment.start << "-" << segment.end << " s, no-speech "
                  << segment.noSpeechProb << ", log-prob " << segment.avgLogprob << ", compression "
                  << segment.compressionRatio << ": " << stripSpecialTokens(segment.text).toStdString() << std::endl;
      }
    }
    return text.simplified();
  }

  void judge(const QString& label, const QString& reference, const QVector<float>& samples, double bound) {
    const QString heard = transcribe(samples);
    const double wer = test::wordErrorRate(reference, heard);
    std::cout << "WER " << label.toStdString() << ": " << QString::number(wer * 100, 'f', 1).toStdString() << " % ("
              << test::scoredWords(reference).size() << " words) heard: " << heard.toStdString() << std::endl;
    RecordProperty("wer_percent", QString::number(wer * 100, 'f', 1).toStdString());
    EXPECT_LE(wer, bound) << "reference: " << reference.toStdString() << "\nheard: " << heard.toStdString();
  }

  ModelLoadCoordinator coordinator;
  std::unique_ptr<WhisperEngine> engine = std::make_unique<WhisperEngine>();
};

// Studio-recorded prompts of a telephone system, read by a professional voice.
class HumanSpeech : public RealWhisper, public testing::WithParamInterface<const char*> {};

TEST_P(HumanSpeech, WordsComeOutRight) {
  const std::string missing = test::missingPrograms({{"ffmpeg", "ffmpeg"}});
  ASSERT_TRUE(missing.empty()) << missing;
  const QString name = QLatin1String(GetParam());
  const QString words = test::promptWords(name);
  ASSERT_FALSE(words.isEmpty()) << "The prompts' words are not here: " << kPromptPackages << ".";
  const std::vector<float> samples = test::recordedPrompt(name);
  ASSERT_FALSE(samples.empty()) << "The prompt " << name.toStdString() << " could not be decoded: " << kPromptPackages << ".";
  judge(name, words, samplesOf(samples), kClearSpeech);
}

INSTANTIATE_TEST_SUITE_P(Prompts, HumanSpeech,
                         testing::Values("basic-pbx-ivr-main", "demo-congrats", "cannot-complete-as-dialed", "ss-noservice",
                                         "tt-allbusy", "vm-newuser", "dir-intro", "vm-options", "priv-callee-options",
                                         "pbx-invalidpark", "vm-intro"));

struct Voice {
  const char* voice;
  int wordsPerMinute;
  double bound;
};

// espeak-ng's synthetic voices, male and female, at several speeds.
class SyntheticSpeech : public RealWhisper, public testing::WithParamInterface<Voice> {};

TEST_P(SyntheticSpeech, WordsComeOutRight) {
  ASSERT_TRUE(test::canSpeak()) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const QString text = QStringLiteral(
      "The quarterly budget review is on Thursday morning. Please send your slides to the finance team before noon, "
      "and remember that the marketing plan needs the final numbers by the end of the week.");
  const Voice& voice = GetParam();
  const auto samples = test::speak(text, voice.wordsPerMinute, QLatin1String(voice.voice));
  ASSERT_TRUE(samples.has_value());
  judge(QStringLiteral("%1 at %2 wpm").arg(QLatin1String(voice.voice)).arg(voice.wordsPerMinute), text, *samples, voice.bound);
}

INSTANTIATE_TEST_SUITE_P(Voices, SyntheticSpeech,
                         testing::Values(Voice{"en-us+f2", 120, kClearSpeech}, Voice{"en-us+m3", 160, kClearSpeech},
                                         Voice{"en-gb+m1", 140, kClearSpeech}, Voice{"en-us+m7", 150, kClearSpeech}));

// Faster and higher synthetic voices. Measured here: en-us+f4 at 165 and 190
// words a minute 15 % wrong, en-gb+f3 at 175 12 %, en-us+m3 at 200 9 %.
INSTANTIATE_TEST_SUITE_P(HardVoices, SyntheticSpeech,
                         testing::Values(Voice{"en-us+f4", 165, kHardSpeech}, Voice{"en-us+f4", 190, kHardSpeech},
                                         Voice{"en-gb+f3", 175, kHardSpeech}, Voice{"en-us+m3", 200, kHardSpeech}));

TEST_F(RealWhisper, SilenceAndPinkNoiseGiveNoText) {
  EXPECT_EQ(transcribe(QVector<float>(20 * 16000, 0.0f)), QString());
  const std::vector<float> noise = test::pinkNoise(20, 0.3);
  ASSERT_FALSE(noise.empty()) << test::missingPrograms({{"sox", "sox"}});
  EXPECT_EQ(transcribe(samplesOf(noise)), QString());
}

constexpr qsizetype kNoiseSamples = 20 * 16000;
constexpr double kTau = 6.283185307179586;

QVector<float> whiteNoise(qsizetype count, float rms, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> white(0.0f, rms);
  QVector<float> noise(count);
  for (float& sample : noise) sample = white(random);
  return noise;
}

// The rumble of traffic or a ventilation duct: white noise integrated, with
// a leak so that it stays near zero.
QVector<float> brownNoise(qsizetype count, float rms) {
  QVector<float> noise = whiteNoise(count, 1.0f, 7);
  float level = 0;
  double power = 0;
  for (float& sample : noise) {
    level = 0.995f * level + 0.05f * sample;
    sample = level;
    power += double(sample) * sample;
  }
  const float scale = rms / float(std::sqrt(power / double(count)));
  for (float& sample : noise) sample *= scale;
  return noise;
}

// The recorded-speech helpers' pink noise, brought to the given loudness;
// nothing when sox is missing.
std::optional<QVector<float>> soxPinkNoise(float rms) {
  QVector<float> noise = samplesOf(test::pinkNoise(double(kNoiseSamples) / 16000.0, 0.3));
  if (noise.size() < kNoiseSamples) return std::nullopt;
  double power = 0;
  for (float sample : noise) power += double(sample) * sample;
  const float scale = rms / float(std::sqrt(power / double(noise.size())));
  for (float& sample : noise) sample *= scale;
  return noise;
}

// Mains hum with its first harmonics.
QVector<float> hum(qsizetype count, double hertz, float level) {
  QVector<float> samples(count);
  for (qsizetype i = 0; i < count; ++i) {
    const double t = double(i) / 16000.0;
    samples[i] = level * float(std::sin(kTau * hertz * t) + 0.5 * std::sin(kTau * 2 * hertz * t) +
                               0.25 * std::sin(kTau * 3 * hertz * t));
  }
  return samples;
}

// Piano-like chords, a new one every two seconds, each dying away.
QVector<float> chords() {
  const double progression[][3] = {{261.6, 329.6, 392.0}, {220.0, 261.6, 329.6}, {174.6, 220.0, 261.6},
                                   {196.0, 246.9, 293.7}};
  QVector<float> samples(kNoiseSamples);
  for (qsizetype i = 0; i < samples.size(); ++i) {
    const double t = double(i) / 16000.0;
    const auto& chord = progression[qsizetype(t / 2.0) % 4];
    const double since = std::fmod(t, 2.0);
    double sum = 0;
    for (double note : chord) sum += std::sin(kTau * note * t) + 0.3 * std::sin(kTau * 2 * note * t);
    samples[i] = float(0.08 * sum * std::exp(-2.0 * since));
  }
  return samples;
}

// A pen tapped on the desk, a mouse clicked: short decaying bursts at
// uneven intervals.
QVector<float> clicks() {
  QVector<float> samples(kNoiseSamples, 0.0f);
  std::mt19937 random(11);
  std::uniform_real_distribution<double> gap(0.2, 0.9);
  const QVector<float> burst = whiteNoise(160, 0.5f, 13);
  for (double at = 0.3; at < 19.5; at += gap(random)) {
    const qsizetype start = qsizetype(at * 16000);
    for (qsizetype i = 0; i < burst.size(); ++i) samples[start + i] += burst[i] * float(std::exp(-double(i) / 30.0));
  }
  return samples;
}

// Breathing close to the microphone: soft low-passed noise swelling in and
// out about every four seconds.
QVector<float> breathing() {
  QVector<float> samples = whiteNoise(kNoiseSamples, 1.0f, 17);
  float smooth = 0;
  for (qsizetype i = 0; i < samples.size(); ++i) {
    smooth = 0.9f * smooth + 0.1f * samples[i];
    const double breath = std::pow(std::max(0.0, std::sin(kTau * double(i) / 16000.0 / 4.0)), 3.0);
    samples[i] = float(0.15 * smooth * breath);
  }
  return samples;
}

// A room of people talking at once, no one clearly: four voices saying
// different things at the same time, played backwards.
std::optional<QVector<float>> babble() {
  const char* const lines[][2] = {
      {"en-us+m3", "the train was late again this morning so I missed the first half of the lecture"},
      {"en-gb+f3", "could you pass me the salt and the pepper and maybe some of the bread too please"},
      {"en-us+f2", "we went hiking in the mountains last summer and the weather was wonderful every day"},
      {"en-gb+m1", "my brother bought a new car and he drives it to work every single morning now"}};
  QVector<float> mix(kNoiseSamples, 0.0f);
  for (const auto& [voice, line] : lines) {
    const auto spoken = test::speak(QString::fromLatin1(line), 170, QString::fromLatin1(voice));
    if (!spoken) return std::nullopt;
    for (qsizetype i = 0; i < mix.size(); ++i) mix[i] += 0.3f * (*spoken)[(spoken->size() - 1 - i % spoken->size())];
  }
  return mix;
}

struct NonSpeech {
  const char* name;
  std::function<std::optional<QVector<float>>()> make;
};

class NonSpeechKinds : public RealWhisper, public testing::WithParamInterface<NonSpeech> {};

// The final pass invents no word over what is not speech, the windows the
// model reads with confidence included.
TEST_P(NonSpeechKinds, GiveNoText) {
  const auto samples = GetParam().make();
  ASSERT_TRUE(samples.has_value()) << test::missingPrograms({{"espeak-ng", "espeak-ng"}, {"sox", "sox"}});
  EXPECT_EQ(transcribe(*samples), QString()) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NonSpeechKinds,
    testing::Values(NonSpeech{"silence", [] { return std::optional(QVector<float>(kNoiseSamples, 0.0f)); }},
                    NonSpeech{"pink_noise", [] { return soxPinkNoise(0.05f); }},
                    NonSpeech{"white_noise", [] { return std::optional(whiteNoise(kNoiseSamples, 0.05f, 3)); }},
                    NonSpeech{"brown_noise", [] { return std::optional(brownNoise(kNoiseSamples, 0.1f)); }},
                    NonSpeech{"mains_hum", [] { return std::optional(hum(kNoiseSamples, 50, 0.1f)); }},
                    NonSpeech{"chords", [] { return std::optional(chords()); }},
                    NonSpeech{"clicks", [] { return std::optional(clicks()); }},
                    NonSpeech{"breathing", [] { return std::optional(breathing()); }},
                    NonSpeech{"babble", babble},
                    NonSpeech{"quiet_room",
                              []() -> std::optional<QVector<float>> {
                                std::optional<QVector<float>> noise = soxPinkNoise(0.003f);
                                if (!noise) return std::nullopt;
                                QVector<float> room = *noise;
                                const QVector<float> mains = hum(kNoiseSamples, 50, 0.002f);
                                for (qsizetype i = 0; i < room.size(); ++i) room[i] += mains[i];
                                return std::optional(room);
                              }}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace brevio
