// The published Whisper weights, base and large-v3-turbo, each installed
// where a download puts it and loaded by the engine's own loading code,
// transcribe speech through the meeting's final pass; the words are judged
// by their error rate. Every table runs on base; the large model decodes
// several times slower, so by default it runs the cases that catch what only
// it gets wrong (the non-speech tables, where its no-speech guess is near
// zero on everything, noise before speech, the closings, a German opening
// before English), and all of them with
// BREVIO_TEST_LARGE=all.
#include "SpeechTestSupport.h"
#include "SpokenAudio.h"
#include "audio/TrackSource.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/engine/WorkerPool.h"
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

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <random>

namespace brevio {
namespace {

// A published checkpoint the tests install.
struct Checkpoint {
  const char* suffix;   // of the test's name: none for base
  const char* variant;  // where its download puts it
  QString (*published)();
};

const Checkpoint kBaseCheckpoint{"", kWhisperBase, test::realWhisperBaseFolder};
const Checkpoint kLargeCheckpoint{"_on_large", kWhisperLarge, test::realWhisperLargeFolder};

bool allOnLarge() { return qEnvironmentVariable("BREVIO_TEST_LARGE") == QLatin1String("all"); }

// The checkpoints of a table's cases: base, and the large model for the
// cases chosen for it (`onLarge`) or when asked for all.
std::vector<Checkpoint> checkpoints(bool onLarge) {
  if (onLarge || allOnLarge()) return {kBaseCheckpoint, kLargeCheckpoint};
  return {kBaseCheckpoint};
}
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

// A fresh data folder with one real model where its download puts it, the
// real recognizer, and no stand-in or download to fall back on.
class RealWhisper : public testing::Test {
 protected:
  virtual Checkpoint checkpoint() const { return kBaseCheckpoint; }

  void SetUp() override {
    const QString published = checkpoint().published();
    ASSERT_FALSE(published.isEmpty());
    QDir(whisperModelsFolder()).removeRecursively();
    const QString folder = whisperModelFolder(QString::fromLatin1(checkpoint().variant));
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
    UserDefaults::standard().remove(QStringLiteral("whisperThreadCount"));
  }

  // The model the pass loads decodes on `threads` threads, as the user's
  // setting asks, whatever the processors this test may run on.
  static void decodeOnThreads(int threads) {
    UserDefaults::standard().set(QStringLiteral("whisperThreadCount"), threads);
  }

  // The meeting's final pass over `samples`, as the meeting keeps it:
  // segments that hold speech.
  QVector<TranscriptionResult> finalPass(const QVector<float>& samples) {
    QVector<TranscriptionResult> results;
    try {
      results = test::awaitTask(engine->runFinalPass(trackInMemory(samples), true, MeetingEngine::whisper));
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
      return {};
    }
    EXPECT_EQ(engine->pipeVariant(), QString::fromLatin1(checkpoint().variant));
    EXPECT_FALSE(whisperModelIsStandIn(QString::fromLatin1(checkpoint().variant)));
    const QVector<TranscriptionResult> kept = dropNonSpeechSegments(results, std::nullopt);
    for (const TranscriptionResult& result : kept)
      for (const RecognizedSegment& segment : result.segments)
        std::cout << "  kept segment " << segment.start << "-" << segment.end << " s, no-speech "
                  << segment.noSpeechProb << ", log-prob " << segment.avgLogprob << ", compression "
                  << segment.compressionRatio << ": " << stripSpecialTokens(segment.text).toStdString() << std::endl;
    return kept;
  }

  // The text of the kept segments that start within [from, to) seconds.
  static QString textBetween(const QVector<TranscriptionResult>& results, double from, double to) {
    QString text;
    for (const TranscriptionResult& result : results)
      for (const RecognizedSegment& segment : result.segments)
        if (segment.start >= from && segment.start < to) text += stripSpecialTokens(segment.text) + u' ';
    return text.simplified();
  }

  // The meeting's final pass over `samples`; its segments' text.
  QString transcribe(const QVector<float>& samples) { return textBetween(finalPass(samples), 0, INFINITY); }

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

// A table of cases, each on the checkpoints chosen for it.
template <class Case>
class OnCheckpoints : public RealWhisper, public testing::WithParamInterface<std::tuple<Checkpoint, Case>> {
 protected:
  Checkpoint checkpoint() const override { return std::get<0>(this->GetParam()); }
  static const Case& param() { return std::get<1>(OnCheckpoints::GetParam()); }
};

// The cases of a table on the checkpoints chosen for them.
template <class Case>
auto onCheckpoints(bool onLarge, std::vector<Case> cases) {
  return testing::Combine(testing::ValuesIn(checkpoints(onLarge)), testing::ValuesIn(std::move(cases)));
}

// A case's name and its checkpoint's suffix, as a test's name may be spelt.
template <class Case>
std::string caseName(const testing::TestParamInfo<std::tuple<Checkpoint, Case>>& info) {
  std::string name = std::string(std::get<1>(info.param).name) + std::get<0>(info.param).suffix;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

struct Prompt {
  const char* name;
};

// Studio-recorded prompts of a telephone system, read by a professional voice.
class HumanSpeech : public OnCheckpoints<Prompt> {};

TEST_P(HumanSpeech, WordsComeOutRight) {
  const std::string missing = test::missingPrograms({{"ffmpeg", "ffmpeg"}});
  ASSERT_TRUE(missing.empty()) << missing;
  const QString name = QLatin1String(param().name);
  const QString words = test::promptWords(name);
  ASSERT_FALSE(words.isEmpty()) << "The prompts' words are not here: " << kPromptPackages << ".";
  const std::vector<float> samples = test::recordedPrompt(name);
  ASSERT_FALSE(samples.empty()) << "The prompt " << name.toStdString() << " could not be decoded: " << kPromptPackages << ".";
  judge(name, words, samplesOf(samples), kClearSpeech);
}

INSTANTIATE_TEST_SUITE_P(Prompts, HumanSpeech,
                         onCheckpoints<Prompt>(true, {{"basic-pbx-ivr-main"}, {"demo-congrats"}}), caseName<Prompt>);
INSTANTIATE_TEST_SUITE_P(MorePrompts, HumanSpeech,
                         onCheckpoints<Prompt>(false, {{"cannot-complete-as-dialed"}, {"ss-noservice"}, {"tt-allbusy"},
                                                       {"vm-newuser"}, {"dir-intro"}, {"vm-options"},
                                                       {"priv-callee-options"}, {"pbx-invalidpark"}, {"vm-intro"}}),
                         caseName<Prompt>);

struct Voice {
  const char* name;
  const char* voice;
  int wordsPerMinute;
  double bound;
};

// espeak-ng's synthetic voices, male and female, at several speeds.
class SyntheticSpeech : public OnCheckpoints<Voice> {};

TEST_P(SyntheticSpeech, WordsComeOutRight) {
  ASSERT_TRUE(test::canSpeak()) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const QString text = QStringLiteral(
      "The quarterly budget review is on Thursday morning. Please send your slides to the finance team before noon, "
      "and remember that the marketing plan needs the final numbers by the end of the week.");
  const Voice& voice = param();
  const auto samples = test::speak(text, voice.wordsPerMinute, QLatin1String(voice.voice));
  ASSERT_TRUE(samples.has_value());
  judge(QStringLiteral("%1 at %2 wpm").arg(QLatin1String(voice.voice)).arg(voice.wordsPerMinute), text, *samples, voice.bound);
}

INSTANTIATE_TEST_SUITE_P(Voices, SyntheticSpeech,
                         onCheckpoints<Voice>(true, {{"us_f2_120", "en-us+f2", 120, kClearSpeech},
                                                     {"us_m3_160", "en-us+m3", 160, kClearSpeech}}),
                         caseName<Voice>);
INSTANTIATE_TEST_SUITE_P(MoreVoices, SyntheticSpeech,
                         onCheckpoints<Voice>(false, {{"gb_m1_140", "en-gb+m1", 140, kClearSpeech},
                                                      {"us_m7_150", "en-us+m7", 150, kClearSpeech}}),
                         caseName<Voice>);

// Faster and higher synthetic voices, which base reads less well than the
// clear ones: held to kHardSpeech instead.
INSTANTIATE_TEST_SUITE_P(HardVoices, SyntheticSpeech,
                         onCheckpoints<Voice>(false, {{"us_f4_165", "en-us+f4", 165, kHardSpeech},
                                                      {"us_f4_190", "en-us+f4", 190, kHardSpeech},
                                                      {"gb_f3_175", "en-gb+f3", 175, kHardSpeech},
                                                      {"us_m3_200", "en-us+m3", 200, kHardSpeech}}),
                         caseName<Voice>);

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

// Pink noise as a capture starved on a busy machine hands it on: every half
// second 50 to 400 ms of zeros, where the recorder kept the tracks aligned.
// Without the steadiness test the voice measure takes both drop-out patterns
// below for voice, and the model reads them as words ("H glovesk P2.4").
std::optional<QVector<float>> pinkNoiseWithDropOuts(unsigned seed) {
  QVector<float> noise = samplesOf(test::pinkNoise(double(kNoiseSamples) / 16000.0, 0.3));
  if (noise.size() < kNoiseSamples) return std::nullopt;
  std::mt19937 random(seed);
  for (qsizetype at = 16000; at < noise.size(); at += 8000) {
    const qsizetype length = std::uniform_int_distribution<int>(800, 6400)(random);
    std::fill(noise.begin() + at, noise.begin() + std::min(noise.size(), at + length), 0.0f);
  }
  std::rotate(noise.begin(), noise.begin() + std::uniform_int_distribution<int>(0, 300000)(random), noise.end());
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

// Breaths taken between sentences, close to the microphone: bursts of noise
// through the throat's low resonances, 0.5 to 1 s each, rising quickly and
// fading slowly, one every 3 to 4 s.
QVector<float> breathBursts(double seconds) {
  QVector<float> samples(qsizetype(seconds * 16000), 0.0f);
  std::mt19937 random(23);
  std::normal_distribution<float> white(0.0f, 1.0f);
  std::uniform_real_distribution<double> length(0.5, 1.0);
  std::uniform_real_distribution<double> gap(3.0, 4.0);
  for (double at = 0.4; at + 1.0 < seconds; at += gap(random)) {
    const double lasts = length(random);
    const qsizetype first = qsizetype(at * 16000);
    const qsizetype count = qsizetype(lasts * 16000);
    // Two one-pole filters: the high one takes out the rumble, the low one
    // the hiss above the throat's resonances.
    float low = 0;
    float lower = 0;
    for (qsizetype i = 0; i < count && first + i < samples.size(); ++i) {
      low = 0.7f * low + 0.3f * white(random);
      lower = 0.98f * lower + 0.02f * low;
      const double t = double(i) / double(count);
      const double envelope = std::min(1.0, t / 0.2) * std::pow(1.0 - t, 1.5);
      samples[first + i] = float(0.25 * (low - lower) * envelope);
    }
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

class NonSpeechKinds : public OnCheckpoints<NonSpeech> {};

// The final pass invents no word over what is not speech, the windows the
// model reads with confidence included.
TEST_P(NonSpeechKinds, GiveNoText) {
  const auto samples = param().make();
  ASSERT_TRUE(samples.has_value()) << test::missingPrograms({{"espeak-ng", "espeak-ng"}, {"sox", "sox"}});
  EXPECT_EQ(transcribe(*samples), QString()) << param().name;
}

std::optional<QVector<float>> spoken(const char* text, const char* voice, int wordsPerMinute = 140, float gain = 1);
QVector<float> quiet(double seconds);

constexpr const char* kBudget =
    "The quarterly budget review is on Thursday morning, and the finance team needs the slides before noon.";
// What both checkpoints read word for word in this voice.
constexpr const char* kSlides =
    "The quarterly budget review is on Thursday morning. Please send your slides to the finance team before noon, "
    "and remember that the marketing plan needs the final numbers by the end of the week.";

// Nor over what is not speech after speech: the sentences said are all the
// note holds, without a "Thank you." for the noise after them.
TEST_P(NonSpeechKinds, AfterSpeechAddNoWord) {
  const auto samples = param().make();
  const auto sentence = spoken(kSlides, "en-us+m3", 160);
  ASSERT_TRUE(samples && sentence) << test::missingPrograms({{"espeak-ng", "espeak-ng"}, {"sox", "sox"}});
  const double speechEnd = double(sentence->size()) / 16000.0;
  const QVector<TranscriptionResult> kept = finalPass(*sentence + quiet(1) + *samples);
  const QString heard = textBetween(kept, 0, INFINITY);
  const QStringList said = test::scoredWords(QString::fromLatin1(kSlides));
  EXPECT_LE(test::wordErrorRate(QString::fromLatin1(kSlides), heard), kClearSpeech)
      << param().name << " heard: " << heard.toStdString();
  EXPECT_EQ(textBetween(kept, speechEnd, INFINITY), QString()) << param().name << " heard: " << heard.toStdString();
  const QStringList heardWords = test::scoredWords(heard);
  ASSERT_FALSE(heardWords.isEmpty()) << param().name;
  EXPECT_EQ(heardWords.back(), said.back()) << param().name << " heard: " << heard.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NonSpeechKinds,
    onCheckpoints<NonSpeech>(true, {NonSpeech{"silence", [] { return std::optional(QVector<float>(kNoiseSamples, 0.0f)); }},
                    NonSpeech{"pink_noise", [] { return soxPinkNoise(0.05f); }},
                    NonSpeech{"pink_noise_with_drop_outs", [] { return pinkNoiseWithDropOuts(12); }},
                    NonSpeech{"pink_noise_with_other_drop_outs", [] { return pinkNoiseWithDropOuts(15); }},
                    NonSpeech{"white_noise", [] { return std::optional(whiteNoise(kNoiseSamples, 0.05f, 3)); }},
                    NonSpeech{"brown_noise", [] { return std::optional(brownNoise(kNoiseSamples, 0.1f)); }},
                    NonSpeech{"mains_hum", [] { return std::optional(hum(kNoiseSamples, 50, 0.1f)); }},
                    NonSpeech{"chords", [] { return std::optional(chords()); }},
                    NonSpeech{"clicks", [] { return std::optional(clicks()); }},
                    NonSpeech{"breathing", [] { return std::optional(breathing()); }},
                    NonSpeech{"quiet_room",
                              []() -> std::optional<QVector<float>> {
                                std::optional<QVector<float>> noise = soxPinkNoise(0.003f);
                                if (!noise) return std::nullopt;
                                QVector<float> room = *noise;
                                const QVector<float> mains = hum(kNoiseSamples, 50, 0.002f);
                                for (qsizetype i = 0; i < room.size(); ++i) room[i] += mains[i];
                                return std::optional(room);
                              }}}),
    caseName<NonSpeech>);
// Reversed voices are voices to the voice measure, and the large model, sure
// of speech in anything, reads them as words as a guess ("I'm going to be
// here to the next episode."); only base's sense of speech keeps them out.
INSTANTIATE_TEST_SUITE_P(BaseKinds, NonSpeechKinds,
                         testing::Combine(testing::Values(kBaseCheckpoint), testing::Values(NonSpeech{"babble", babble})),
                         caseName<NonSpeech>);

// Breath bursts between pauses, each loud and shaped enough for every other
// test of the voice measure, which the large model reads as "Thank you."
INSTANTIATE_TEST_SUITE_P(Breaths, NonSpeechKinds,
                         onCheckpoints<NonSpeech>(true, {NonSpeech{"breath_bursts", [] {
                                                    return std::optional(breathBursts(40));
                                                  }}}),
                         caseName<NonSpeech>);

QVector<float> quiet(double seconds) { return QVector<float>(qsizetype(seconds * 16000), 0.0f); }

std::optional<QVector<float>> spoken(const char* text, const char* voice, int wordsPerMinute, float gain) {
  std::optional<QVector<float>> samples = test::speak(QString::fromUtf8(text), wordsPerMinute, QString::fromLatin1(voice));
  if (samples)
    for (float& sample : *samples) sample *= gain;
  return samples;
}

constexpr const char* kPlan = "Remember that the marketing plan needs the final numbers by the end of the week.";
constexpr const char* kGerman =
    "Guten Morgen zusammen. Wir sprechen heute \xC3\xBC" "ber das Budget f\xC3\xBC" "r das n\xC3\xA4" "chste Jahr. "
    "Die Verkaufszahlen sind gut, aber die Kosten sind gestiegen. Bitte schickt mir eure Unterlagen bis Freitag. "
    "Danach besprechen wir den Plan f\xC3\xBC" "r die neuen Mitarbeiter. Wir wollen zwei Entwickler und eine "
    "Designerin einstellen, bevor der Sommer beginnt. Das neue B\xC3\xBC" "ro \xC3\xB6" "ffnet im M\xC3\xA4" "rz.";

struct Opening {
  const char* name;
  // The first 30 s or so of the meeting, and what is said in them (none: nothing).
  std::function<std::optional<QVector<float>>()> make;
  const char* said;
  // The engine's thread count (none: the processors the test runs on).
  int threads = 0;
};

class MeetingOpenings : public OnCheckpoints<Opening> {};

// Neither an opening of noise nor one in another language decides the
// meeting's language: the English that follows is read as English, word for
// word, and an opening in German is read as German, not as English sounds.
TEST_P(MeetingOpenings, LeaveTheEnglishPartEnglish) {
  const std::optional<QVector<float>> opening = param().make();
  const auto budget = spoken(kBudget, "en-us+m3");
  const auto plan = spoken(kPlan, "en-gb+m1");
  ASSERT_TRUE(opening && budget && plan) << test::missingPrograms({{"espeak-ng", "espeak-ng"}, {"sox", "sox"}});
  if (param().threads > 0) decodeOnThreads(param().threads);
  const QVector<float> english = *budget + quiet(1) + *plan + quiet(1) + *budget + quiet(1) + *plan;
  // A window's first segment may start a little before its first word.
  const double englishStart = double(opening->size()) / 16000.0 - 0.3;
  const QVector<TranscriptionResult> kept = finalPass(*opening + quiet(1) + english);
  if (param().threads > 0) {
    EXPECT_EQ(brevio::engine::workerThreads(), param().threads) << param().name;
  }
  ASSERT_FALSE(kept.isEmpty());
  EXPECT_EQ(kept.front().language, QStringLiteral("en")) << param().name;
  const QString reference = QStringList{kBudget, kPlan, kBudget, kPlan}.join(u' ');
  const QString heard = textBetween(kept, englishStart, INFINITY);
  EXPECT_LE(test::wordErrorRate(reference, heard), kClearSpeech) << param().name << " heard: " << heard.toStdString();
  const QString before = textBetween(kept, 0, englishStart);
  if (param().said) {
    // Read in English, the German comes out as English words that sound
    // alike ("Good morning to the men. The special Hoyter, ..."): most words
    // heard must be words that were said.
    const QStringList said = test::scoredWords(QString::fromUtf8(param().said));
    const QStringList heardBefore = test::scoredWords(before);
    const auto wasSaid = [&](const QString& word) { return said.contains(word); };
    const qsizetype matching = std::count_if(heardBefore.begin(), heardBefore.end(), wasSaid);
    EXPECT_GE(double(matching), 0.6 * double(heardBefore.size())) << before.toStdString();
    EXPECT_GE(heardBefore.size(), said.size() / 2) << before.toStdString();
  } else {
    EXPECT_EQ(before, QString()) << param().name;
  }
}

// The English says each of its two sentences twice, which compresses too
// well at every temperature: the window is read at all of them, and the
// hotter samples differ with the least change in the logits, as the bf16
// products' tiles change with the thread count. On twelve threads, as on a
// desktop of many cores, whatever the cores the test itself is given.
INSTANTIATE_TEST_SUITE_P(
    Openings, MeetingOpenings,
    onCheckpoints<Opening>(true, {Opening{"pink_noise", [] { return soxPinkNoise(0.05f); }, nullptr},
                                  Opening{"brown_noise_30_s",
                                          [] { return std::optional(brownNoise(30 * 16000, 0.1f)); }, nullptr, 12}}),
    caseName<Opening>);
INSTANTIATE_TEST_SUITE_P(
    MoreOpenings, MeetingOpenings,
    onCheckpoints<Opening>(false, {Opening{"white_noise",
                                           [] { return std::optional(whiteNoise(30 * 16000, 0.05f, 3)); }, nullptr},
                                   Opening{"german", [] { return spoken(kGerman, "de+m3", 130); }, kGerman}}),
    caseName<Opening>);

struct Closing {
  const char* name;
  double lead;    // silence before the last sentence
  const char* sentence;
  double pause;   // silence after it
  const char* closing;
  const char* voice;
  float gain;     // of the closing
  double after = 2;  // silence after it, the recording's end
};

class ClosingsAfterAPause : public OnCheckpoints<Closing> {};

// A closing said after a long pause is kept: the window that holds the last
// sentence ends on a single timestamp, or the next opens on the silence, and
// neither may skip the voice after it.
TEST_P(ClosingsAfterAPause, AreKept) {
  const Closing& c = param();
  const auto sentence = spoken(c.sentence, "en-us+m7");
  const auto closing = spoken(c.closing, c.voice, 140, c.gain);
  ASSERT_TRUE(sentence && closing) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const QString heard = transcribe(quiet(c.lead) + *sentence + quiet(c.pause) + *closing + quiet(c.after));
  const QString reference = QString::fromUtf8(c.sentence) + u' ' + QString::fromUtf8(c.closing);
  EXPECT_LE(test::wordErrorRate(reference, heard), kClearSpeech) << c.name << " heard: " << heard.toStdString();
  const QStringList closingWords = test::scoredWords(QString::fromUtf8(c.closing));
  const QStringList heardWords = test::scoredWords(heard);
  EXPECT_EQ(heardWords.mid(heardWords.size() - closingWords.size()), closingWords) << c.name << " heard: " << heard.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, ClosingsAfterAPause,
    onCheckpoints<Closing>(true, {Closing{"after_2_s", 3, kPlan, 2, "Thank you.", "en-us+m7", 1.0f},
                                  Closing{"after_6_s", 3, kPlan, 6, "Thank you.", "en-us+m7", 1.0f},
                                  Closing{"thanks_bye_after_12_s", 3, kPlan, 12, "Thanks, bye.", "en-us+f2", 1.0f},
                                  Closing{"after_20_s", 3, kPlan, 20, "Thank you.", "en-us+m7", 1.0f},
                                  // The window holding the closing opens at the first one's
                                  // end, inside the quiet, a few seconds before it.
                                  Closing{"after_20_s_past_the_window", 0, kBudget, 20, "See you next week.",
                                          "en-gb+m1", 1.0f}}),
    caseName<Closing>);
INSTANTIATE_TEST_SUITE_P(
    MorePauses, ClosingsAfterAPause,
    onCheckpoints<Closing>(false, {Closing{"after_16_s", 3, kPlan, 16, "Thank you.", "en-gb+f3", 1.0f},
                                   Closing{"after_20_s_softly", 3, kPlan, 20, "Thank you.", "en-us+m7", 0.1f}}),
    caseName<Closing>);
// A closing before a long silence with nothing after it is the meeting's
// last words: nothing the model reads into the silence is kept, however
// close to the voice before it.
INSTANTIATE_TEST_SUITE_P(
    BeforeALongSilence, ClosingsAfterAPause,
    onCheckpoints<Closing>(true, {Closing{"thanks_everyone_before_20_s", 3, kPlan, 1, "Thanks, everyone.", "en-us+f2",
                                          1.0f, 20},
                                  Closing{"see_you_next_week_before_20_s", 3, kBudget, 2, "See you next week.",
                                          "en-gb+m1", 1.0f, 20}}),
    caseName<Closing>);

// Of the words said, the share found in what was heard, each heard word
// matching one said word at most.
double shareFound(const QString& said, const QString& heard) {
  const QStringList saidWords = test::scoredWords(said);
  QStringList heardWords = test::scoredWords(heard);
  if (saidWords.isEmpty()) return 1;
  qsizetype found = 0;
  for (const QString& word : saidWords)
    if (heardWords.removeOne(word)) ++found;
  return double(found) / double(saidWords.size());
}

// A closing after a long quiet that the model misreads a little ("I am
// everyone." for "Bye everyone.") is kept as what it read, by the rule the
// final-pass benchmark judges closings by: half its words heard. Read from
// a window that opens just before it, it comes out as a guess ("I am Rewon.").
TEST_F(RealWhisper, AClosingMisreadAfterALongQuietIsKept) {
  const auto sentence = spoken(kBudget, "en-us+m7");
  const auto closing = spoken("Bye everyone.", "en-gb+f3");
  ASSERT_TRUE(sentence && closing) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const double closingStart = 3 + double(sentence->size()) / 16000.0 + 12;
  const QVector<TranscriptionResult> kept = finalPass(quiet(3) + *sentence + quiet(12) + *closing + quiet(2));
  const QString heard = textBetween(kept, closingStart - 2, INFINITY);
  EXPECT_GE(shareFound(QStringLiteral("Bye everyone."), heard), 0.5) << heard.toStdString();
  EXPECT_LE(test::wordErrorRate(QString::fromLatin1(kBudget), textBetween(kept, 0, closingStart - 2)), kClearSpeech);
}

constexpr const char* kGermanAfter = "Die Verkaufszahlen sind gut, aber die Kosten sind gestiegen.";

struct EnglishClosing {
  const char* name;
  double pause;         // silence between the German and the closing
  const char* closing;  // in English
  const char* voice;
  bool germanAfter;     // the German goes on after the closing
};

class EnglishClosingsAfterGerman : public OnCheckpoints<EnglishClosing> {};

// Of what was heard, the share that are words said.
double shareSaid(const QString& said, const QString& heard) {
  const QStringList saidWords = test::scoredWords(said);
  const QStringList heardWords = test::scoredWords(heard);
  if (heardWords.isEmpty()) return 0;
  const auto wasSaid = [&](const QString& word) { return saidWords.contains(word); };
  return double(std::count_if(heardWords.begin(), heardWords.end(), wasSaid)) / double(heardWords.size());
}

// A short English closing after a pause in German speech is read in English,
// word for word, not turned into German; the German around it stays German.
TEST_P(EnglishClosingsAfterGerman, AreReadInEnglish) {
  const EnglishClosing& c = param();
  const auto german = spoken(kGerman, "de+m3", 130);
  const auto closing = spoken(c.closing, c.voice);
  const auto after = spoken(kGermanAfter, "de+m3", 130);
  ASSERT_TRUE(german && closing && after) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  QVector<float> samples = *german + quiet(c.pause);
  const double closingStart = double(samples.size()) / 16000.0;
  samples += *closing;
  const double closingEnd = double(samples.size()) / 16000.0;
  if (c.germanAfter) samples += quiet(1.5) + *after;
  samples += quiet(2);
  const QVector<TranscriptionResult> kept = finalPass(samples);
  ASSERT_FALSE(kept.isEmpty());
  // A segment may start up to two seconds before its first word.
  const QString before = textBetween(kept, 0, closingStart - 2);
  const QString heard = textBetween(kept, closingStart - 2, closingEnd);
  const QString later = textBetween(kept, closingEnd, INFINITY);
  EXPECT_EQ(test::scoredWords(heard), test::scoredWords(QString::fromUtf8(c.closing)))
      << c.name << " heard: " << heard.toStdString() << "\nlater: " << later.toStdString();
  EXPECT_GE(shareSaid(QString::fromUtf8(kGerman), before), 0.6) << before.toStdString();
  if (c.germanAfter)
    EXPECT_GE(shareSaid(QString::fromUtf8(kGermanAfter), later), 0.6) << later.toStdString();
  else
    EXPECT_EQ(later, QString()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, EnglishClosingsAfterGerman,
    onCheckpoints<EnglishClosing>(
        true, {EnglishClosing{"see_you_after_12_s_then_german", 12, "See you next week.", "en-gb+m1", true}}),
    caseName<EnglishClosing>);
INSTANTIATE_TEST_SUITE_P(
    MorePauses, EnglishClosingsAfterGerman,
    onCheckpoints<EnglishClosing>(
        false, {EnglishClosing{"thank_you_after_6_s", 6, "Thank you.", "en-us+m7", false},
                EnglishClosing{"thank_you_after_20_s", 20, "Thank you.", "en-us+m7", false},
                EnglishClosing{"thanks_bye_after_20_s", 20, "Thanks, bye everyone.", "en-us+f2", false},
                EnglishClosing{"thanks_bye_after_20_s_then_german", 20, "Thanks, bye everyone.", "en-us+f2", true}}),
    caseName<EnglishClosing>);

constexpr const char* kGermanMore =
    "Am Montag kommt der neue Kunde aus Hamburg zu uns. Er m\xC3\xB6" "chte die Preise f\xC3\xBC" "r das ganze Jahr "
    "wissen. Wir treffen uns um zehn Uhr im gro\xC3\x9F" "en Raum.";

constexpr const char* kGermanDecision = "Wir m\xC3\xBCssen bis Freitag entscheiden, wer die Schulung \xC3\xBC" "bernimmt.";
constexpr const char* kGermanLast = "Wir treffen uns um zehn Uhr im gro\xC3\x9F" "en Raum.";
// The same sentence as a transcript writes it: the voice says "zehn", the
// models write the hour in digits.
constexpr const char* kGermanMeetingTime = "Wir treffen uns um 10 Uhr im gro\xC3\x9F" "en Raum.";

// English that does not repeat itself: a window of the same sentences over
// again loops by the compression rule, which no meeting does.
constexpr const char* kTeam = "Our new designer starts on the first of March, so please make her feel welcome.";
constexpr const char* kCustomer =
    "The customer from Hamburg wants to know the prices for the whole year before he signs anything.";
constexpr const char* kOffice = "The new office opens in spring, and everyone gets a desk near the window.";

struct LanguagePart {
  const char* text;
  const char* voice;
  int wordsPerMinute;
  double quietAfter = 1;
};

struct LanguageChange {
  const char* name;
  std::vector<LanguagePart> parts;  // spoken in turn, each followed by its quiet
};

class MeetingsThatChangeLanguage : public OnCheckpoints<LanguageChange> {};

// A meeting that changes language keeps every part, each read in its own
// language: a German part read in English comes out as English words that
// sound alike, and one taken for silence not at all. Judged on each part's
// own words (the share of them the transcript holds), so that the
// misreadings every reader makes do not decide it.
TEST_P(MeetingsThatChangeLanguage, KeepEachPartInItsLanguage) {
  const LanguageChange& c = param();
  QVector<float> samples;
  QStringList english;
  QStringList german;
  for (const LanguagePart& part : c.parts) {
    const auto spokenPart = spoken(part.text, part.voice, part.wordsPerMinute);
    ASSERT_TRUE(spokenPart) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
    samples += *spokenPart + quiet(part.quietAfter);
    (QString::fromLatin1(part.voice).startsWith(u"de") ? german : english) << QString::fromUtf8(part.text);
  }
  samples += quiet(1);
  const QString heard = textBetween(finalPass(samples), 0, INFINITY);
  const double germanFound = shareFound(german.join(u' '), heard);
  const double englishFound = shareFound(english.join(u' '), heard);
  std::cout << c.name << ": German words found " << germanFound << ", English " << englishFound << std::endl;
  EXPECT_GE(germanFound, 0.6) << c.name << " heard: " << heard.toStdString();
  EXPECT_GE(englishFound, 0.8) << c.name << " heard: " << heard.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Meetings, MeetingsThatChangeLanguage,
    onCheckpoints<LanguageChange>(
        true, {// Half a minute of German, then English: the first window is German
               // throughout, in a meeting read as English.
               LanguageChange{"german_opening_then_english",
                              {{kGerman, "de+m3", 130}, {kGermanMore, "de+m3", 130}, {kBudget, "en-us+m3", 140},
                               {kPlan, "en-gb+m1", 140}, {kTeam, "en-us+m3", 140}, {kCustomer, "en-gb+m1", 140},
                               {kOffice, "en-us+m3", 140}}},
               // Two German sentences between two 6 s quiets inside English:
               // each quiet separates the languages as a speaker's turn ends,
               // though the pass reads the recording with its quiets shortened.
               LanguageChange{"german_turn_between_6_s_quiets_inside_english",
                              {{kBudget, "en-us+m3", 140}, {kPlan, "en-gb+m1", 140, 6}, {kGermanAfter, "de+m3", 130},
                               {kGermanDecision, "de+m3", 130, 6}, {kTeam, "en-us+m3", 140},
                               {kCustomer, "en-gb+m1", 140}}}}),
    caseName<LanguageChange>);
INSTANTIATE_TEST_SUITE_P(
    MoreMeetings, MeetingsThatChangeLanguage,
    onCheckpoints<LanguageChange>(false, {
        // English, then German from 20 s on: the change lies inside the first window.
        LanguageChange{"english_then_german_inside_a_window",
                       {{kBudget, "en-us+m3", 140}, {kPlan, "en-gb+m1", 140}, {kTeam, "en-us+m3", 140},
                        {kGerman, "de+m3", 130}, {kGermanMore, "de+m3", 130}}},
        // One German sentence inside English.
        LanguageChange{"one_german_sentence_inside_english",
                       {{kBudget, "en-us+m3", 140}, {kPlan, "en-gb+m1", 140}, {kGermanAfter, "de+m3", 130},
                        {kTeam, "en-us+m3", 140}, {kCustomer, "en-gb+m1", 140}}}}),
    caseName<LanguageChange>);

// Two people after a long quiet, the second just after the first: the window
// after the first's words opens on them, not back inside the quiet before
// them, which would read the first sentence twice.
TEST_F(RealWhisper, TwoVoicesAfterALongQuietAreEachReadOnce) {
  const char* const first = "The printer needs two more weeks for the labels, so the boxes come later.";
  const char* const second = "Then we move the launch to the end of May.";
  const auto one = spoken(first, "en-gb+m3", 150);
  const auto two = spoken(second, "en-us+f4", 150);
  ASSERT_TRUE(one && two) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  for (const double leadIn : {20.0, 45.0}) {
    const QString heard = textBetween(finalPass(quiet(leadIn) + *one + quiet(0.9) + *two + quiet(2.3)), 0, INFINITY);
    EXPECT_EQ(heard.count(QStringLiteral("printer"), Qt::CaseInsensitive), 1)
        << "after " << leadIn << " s: " << heard.toStdString();
    EXPECT_LE(test::wordErrorRate(QString::fromLatin1(first) + u' ' + QString::fromLatin1(second), heard), kHardSpeech)
        << "after " << leadIn << " s: " << heard.toStdString();
  }
}

struct SteadySound {
  const char* name;
  std::function<std::optional<QVector<float>>()> make;
  bool before;  // the sound comes before the speech, else after it
};

// The samples from the first sound to the last: the synthetic voice's own
// silence at either end taken off, so that nothing parts it from what comes
// before or after it.
QVector<float> withoutSilentEnds(const QVector<float>& samples) {
  constexpr float kSilent = 0.003f;
  qsizetype first = 0;
  qsizetype last = samples.size();
  while (first < last && std::abs(samples[first]) < kSilent) ++first;
  while (last > first && std::abs(samples[last - 1]) < kSilent) --last;
  return samples.mid(first, last - first);
}

class SpeechBesideSteadySound : public OnCheckpoints<SteadySound> {};

// Clean speech that runs straight into steady sound, or out of it, with no
// pause between, is read word for word, and nothing is read over the sound:
// the steady part is no voice, the speech beside it is.
TEST_P(SpeechBesideSteadySound, IsReadAndTheSoundIsNot) {
  const SteadySound& c = param();
  const auto sound = c.make();
  const auto said = spoken(kSlides, "en-us+m3", 160);
  ASSERT_TRUE(sound && said) << test::missingPrograms({{"espeak-ng", "espeak-ng"}, {"sox", "sox"}});
  const QVector<float> sentence = withoutSilentEnds(*said);
  const double soundSeconds = double(sound->size()) / 16000.0;
  const double speechSeconds = double(sentence.size()) / 16000.0;
  const QVector<TranscriptionResult> kept = finalPass(c.before ? *sound + sentence + quiet(1) : sentence + *sound);
  const QString heard = textBetween(kept, 0, INFINITY);
  EXPECT_LE(test::wordErrorRate(QString::fromLatin1(kSlides), heard), kClearSpeech) << c.name << " heard: " << heard.toStdString();
  // A segment may start a little before its first word.
  const QString overSound = c.before ? textBetween(kept, 0, soundSeconds - 1) : textBetween(kept, speechSeconds, INFINITY);
  EXPECT_EQ(overSound, QString()) << c.name << " heard: " << heard.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, SpeechBesideSteadySound,
    onCheckpoints<SteadySound>(
        true, {SteadySound{"then_brown_noise", [] { return std::optional(brownNoise(30 * 16000, 0.1f)); }, false},
               SteadySound{"then_mains_hum", [] { return std::optional(hum(30 * 16000, 50, 0.1f)); }, false},
               SteadySound{"then_soft_pink_noise", [] { return soxPinkNoise(0.02f); }, false},
               SteadySound{"after_brown_noise", [] { return std::optional(brownNoise(30 * 16000, 0.1f)); }, true},
               SteadySound{"after_mains_hum", [] { return std::optional(hum(30 * 16000, 50, 0.1f)); }, true},
               SteadySound{"after_soft_pink_noise", [] { return soxPinkNoise(0.02f); }, true}}),
    caseName<SteadySound>);

struct SpokenPart {
  const char* text;
  const char* voice;
  double quietBefore;
};

struct SentenceInAnotherLanguage {
  const char* name;
  std::vector<SpokenPart> parts;  // spoken in turn
  const char* sentence;           // the one judged: a part, or the end of one
};

class SentencesInAnotherLanguage : public OnCheckpoints<SentenceInAnotherLanguage> {};

// A sentence in another language than the meeting's is written in the
// language it was said in: not translated into the meeting's, not read as
// its sounds, not lost. Judged on that sentence's own words, and on the
// meeting's English around it.
TEST_P(SentencesInAnotherLanguage, KeepTheirLanguage) {
  const SentenceInAnotherLanguage& c = param();
  QVector<float> samples;
  QStringList english;
  for (const SpokenPart& part : c.parts) {
    const bool german = QString::fromLatin1(part.voice).startsWith(u"de");
    const auto said = spoken(part.text, part.voice, german ? 130 : 140);
    ASSERT_TRUE(said) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
    samples += quiet(part.quietBefore) + *said;
    if (!german) english << QString::fromUtf8(part.text);
  }
  samples += quiet(2);
  const QString heard = textBetween(finalPass(samples), 0, INFINITY);
  const double sentenceFound = shareFound(QString::fromUtf8(c.sentence), heard);
  std::cout << c.name << ": the sentence's words found " << sentenceFound << std::endl;
  // Base hears the synthetic German voice worse than English, a third to two
  // thirds of a sentence's words, read in German; translated, read as
  // English sounds or lost, a word of it at most.
  const bool large = QLatin1String(checkpoint().variant) == QLatin1String(kLargeCheckpoint.variant);
  EXPECT_GE(sentenceFound, large ? 0.8 : 0.3) << c.name << " heard: " << heard.toStdString();
  EXPECT_GE(shareFound(english.join(u' '), heard), 0.8) << c.name << " heard: " << heard.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Sentences, SentencesInAnotherLanguage,
    onCheckpoints<SentenceInAnotherLanguage>(
        true,
        {SentenceInAnotherLanguage{"german_inside_english",
                                   {{kBudget, "en-us+m3", 0}, {kPlan, "en-gb+m1", 1}, {kGermanDecision, "de+m3", 1},
                                    {kTeam, "en-us+m3", 1}, {kCustomer, "en-gb+m1", 1}},
                                   kGermanDecision},
         // Half a minute of German, then English: the last German sentence
         // opens the window the English is read in.
         SentenceInAnotherLanguage{"last_german_before_english",
                                   {{kGerman, "de+m3", 0}, {kGermanMore, "de+m3", 1}, {kBudget, "en-us+m3", 1},
                                    {kPlan, "en-gb+m1", 1}, {kTeam, "en-us+m3", 1}, {kCustomer, "en-gb+m1", 1},
                                    {kOffice, "en-us+m3", 1}},
                                   kGermanLast},
         SentenceInAnotherLanguage{"german_after_6_s_inside_english",
                                   {{kBudget, "en-us+m3", 0}, {kPlan, "en-gb+m1", 1}, {kGermanDecision, "de+m3", 6},
                                    {kTeam, "en-us+m3", 1}, {kCustomer, "en-gb+m1", 1}},
                                   kGermanDecision},
         // The meeting's last words, in German after a 6 s quiet: the window
         // that reads them is mostly the English before the quiet.
         SentenceInAnotherLanguage{"german_after_6_s_at_the_end",
                                   {{kBudget, "en-us+m3", 0}, {kPlan, "en-gb+m1", 1}, {kGermanMeetingTime, "de+m3", 6}},
                                   kGermanMeetingTime}}),
    caseName<SentenceInAnotherLanguage>);

}  // namespace
}  // namespace brevio
