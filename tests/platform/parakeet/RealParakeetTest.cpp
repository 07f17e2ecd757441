// Parakeet TDT 0.6B v3 as the model hub publishes it (the library layout,
// fetched and checked by ./scripts/test), loaded by the product's backend
// on the matrix path the app takes here, reading speech through the final
// pass's windows; the words are judged by their error rate. Every case runs
// again on the fp32 path (its suite or table named …OnFp32), the path of
// processors without bf16 units, which holds the encoder's weights as
// halves; where the app takes fp32 anyway those copies are skipped.
#include "platform/core/UserDefaults.h"
#include "platform/speech/InferenceSettings.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/parakeet/NativeParakeetBackend.h"
#include "platform/speech/parakeet/ParakeetTokenTimings.h"
#include "platform/speech/parakeet/PieceSpelling.h"
#include "platform/whisper/RecordedSpeech.h"
#include "speech/whisper/NonSpeechSounds.h"
#include "speech/whisper/SpokenAudio.h"
#include "support/AwaitTask.h"
#include "support/RealWhisperModel.h"
#include "support/TestSupport.h"
#include "support/WordErrorRate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iostream>
#include <random>
#include <string_view>

namespace brevio::parakeet {
namespace {

using brevio::test::awaitTask;

// The pinned SHA-256 of the published weights (the hub's LFS oid), which the
// load checks the bytes it holds against.
constexpr char kPublishedWeightsSha256[] = "3a2026366188c8c68598edbbff92f8d11590a08e0ae2e6775544e7b07d6a5e11";
// Clear speech at most one word in ten wrong, so a note reads as what was said.
constexpr double kClearSpeech = 0.10;
constexpr double kRate = 16000.0;
constexpr double kTau = 6.283185307179586;

// Whether the running case reads on the fp32 path: its suite, or the
// table it was made from, is named …OnFp32.
bool caseReadsOnFp32() {
  const char* suite = testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
  return std::string_view(suite).find("OnFp32") != std::string_view::npos;
}

// One transcriber over the published weights for the whole run, one for
// each precision the setting asks for: loading 2.5 GB once is what a
// user's session does too.
std::shared_ptr<ParakeetTranscriber> publishedTranscriber(engine::MatrixPrecision precision) {
  static std::shared_ptr<ParakeetTranscriber> transcribers[2];
  static bool loaded[2] = {false, false};
  const size_t slot = precision == engine::MatrixPrecision::fp32 ? 1 : 0;
  if (loaded[slot]) return transcribers[slot];
  loaded[slot] = true;
  transcribers[slot] = [precision]() -> std::shared_ptr<ParakeetTranscriber> {
    const QString folder = brevio::test::realParakeetFolder();
    if (folder.isEmpty()) return nullptr;
    // As a user's setting asks for it: the backend takes the path it names.
    UserDefaults::standard().set(QStringLiteral("whisperMatrixPrecision"),
                                 precision == engine::MatrixPrecision::fp32 ? QStringLiteral("fp32") : QStringLiteral("auto"));
    NativeParakeetBackend backend;
    try {
      const auto models = awaitTask(backend.loadModels(folder, QString::fromLatin1(kPublishedWeightsSha256)));
      return awaitTask(backend.makeTranscriber(models));
    } catch (const std::exception& error) {
      ADD_FAILURE() << "The published Parakeet weights did not load: " << error.what();
      return nullptr;
    }
  }();
  return transcribers[slot];
}

class RealParakeet : public testing::Test {
 protected:
  void SetUp() override {
    const bool onFp32 = caseReadsOnFp32();
    if (onFp32 && engine::matrixPathFor(engine::MatrixPrecision::automatic) == engine::fp32MatrixPath())
      GTEST_SKIP() << "This processor's own path is fp32, on which the same case runs already.";
    transcriber = publishedTranscriber(onFp32 ? engine::MatrixPrecision::fp32 : engine::MatrixPrecision::automatic);
    ASSERT_TRUE(transcriber);
  }

  void closingAfterAPauseIsKeptWhenTheRecordingRunsOnAMinute();
  void turnsLastWordEndsWithItsVoiceBeforeAPause();

  QString transcribe(const QVector<float>& samples) {
    const ParakeetResult result = awaitTask(transcriber->transcribe(samples, std::nullopt));
    std::cout << "  heard: " << result.text.toStdString() << std::endl;
    return result.text;
  }

  void judge(const QString& label, const QString& reference, const QVector<float>& samples, double bound) {
    const QString heard = transcribe(samples);
    const double wer = test::wordErrorRate(reference, heard);
    std::cout << "WER " << label.toStdString() << ": " << QString::number(wer * 100, 'f', 1).toStdString() << " % ("
              << test::scoredWords(reference).size() << " words)" << std::endl;
    RecordProperty("wer_percent", QString::number(wer * 100, 'f', 1).toStdString());
    EXPECT_LE(wer, bound) << "reference: " << reference.toStdString() << "\nheard: " << heard.toStdString();
  }

  std::shared_ptr<ParakeetTranscriber> transcriber;
};

QVector<float> samplesOf(const std::vector<float>& samples) { return QVector<float>(samples.begin(), samples.end()); }

QVector<float> quiet(double seconds) { return QVector<float>(qsizetype(seconds * kRate), 0.0f); }

QVector<float> tone(double seconds, double hertz, float level) {
  QVector<float> samples(qsizetype(seconds * kRate));
  for (qsizetype i = 0; i < samples.size(); ++i) samples[i] = level * float(std::sin(kTau * hertz * double(i) / kRate));
  return samples;
}

QVector<float> whiteNoise(double seconds, float rms, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> white(0.0f, rms);
  QVector<float> noise(qsizetype(seconds * kRate));
  for (float& sample : noise) sample = white(random);
  return noise;
}

// Mains hum with its first harmonics.
QVector<float> hum(double seconds) {
  QVector<float> samples(qsizetype(seconds * kRate));
  for (qsizetype i = 0; i < samples.size(); ++i) {
    const double t = double(i) / kRate;
    samples[i] = 0.1f * float(std::sin(kTau * 50 * t) + 0.5 * std::sin(kTau * 100 * t) + 0.25 * std::sin(kTau * 150 * t));
  }
  return samples;
}

struct Prompt {
  const char* name;
};

// Studio-recorded prompts of a telephone system, read by a professional voice.
class RealParakeetHumanSpeech : public RealParakeet, public testing::WithParamInterface<Prompt> {};

TEST_P(RealParakeetHumanSpeech, WordsComeOutRight) {
  const std::string missing = brevio::test::missingPrograms({{"ffmpeg", "ffmpeg"}});
  ASSERT_TRUE(missing.empty()) << missing;
  const QString name = QLatin1String(GetParam().name);
  const QString words = brevio::test::promptWords(name);
  ASSERT_FALSE(words.isEmpty()) << "The prompts' words are not here: ./scripts/test installs "
                                   "asterisk-core-sounds-en-g722 and asterisk-core-sounds-en.";
  const std::vector<float> samples = brevio::test::recordedPrompt(name);
  ASSERT_FALSE(samples.empty()) << "The prompt " << name.toStdString() << " could not be decoded.";
  judge(name, words, samplesOf(samples), kClearSpeech);
}

const auto kPrompts = testing::Values(Prompt{"basic-pbx-ivr-main"}, Prompt{"demo-congrats"}, Prompt{"vm-newuser"},
                                      Prompt{"tt-allbusy"}, Prompt{"vm-options"});

std::string promptCaseName(const testing::TestParamInfo<Prompt>& param) {
  std::string name = param.param.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Prompts, RealParakeetHumanSpeech, kPrompts, promptCaseName);
INSTANTIATE_TEST_SUITE_P(PromptsOnFp32, RealParakeetHumanSpeech, kPrompts, promptCaseName);

struct Voice {
  const char* name;
  const char* voice;
  int wordsPerMinute;
  const char* text;
};

constexpr char kEnglish[] =
    "The quarterly budget review is on Thursday morning. Please send your slides to the finance team before noon, "
    "and remember that the marketing plan needs the final numbers by the end of the week.";
constexpr char kGerman[] =
    "Die Besprechung beginnt morgen um neun Uhr. Bitte bringen Sie die Unterlagen mit, und denken Sie daran, dass "
    "der Bericht bis Freitag fertig sein muss.";

// espeak-ng's synthetic voices, English and German.
class RealParakeetSyntheticSpeech : public RealParakeet, public testing::WithParamInterface<Voice> {};

TEST_P(RealParakeetSyntheticSpeech, WordsComeOutRight) {
  ASSERT_TRUE(brevio::test::canSpeak()) << brevio::test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const Voice& voice = GetParam();
  const auto samples = brevio::test::speak(QString::fromUtf8(voice.text), voice.wordsPerMinute, QLatin1String(voice.voice));
  ASSERT_TRUE(samples.has_value());
  judge(QLatin1String(voice.name), QString::fromUtf8(voice.text), *samples, kClearSpeech);
}

const auto kVoices = testing::Values(Voice{"us_f2_120", "en-us+f2", 120, kEnglish}, Voice{"us_m3_160", "en-us+m3", 160, kEnglish},
                                     Voice{"gb_m1_140", "en-gb+m1", 140, kEnglish}, Voice{"de_m1_130", "de+m1", 130, kGerman},
                                     Voice{"de_f2_120", "de+f2", 120, kGerman});

std::string voiceCaseName(const testing::TestParamInfo<Voice>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Voices, RealParakeetSyntheticSpeech, kVoices, voiceCaseName);
INSTANTIATE_TEST_SUITE_P(VoicesOnFp32, RealParakeetSyntheticSpeech, kVoices, voiceCaseName);

struct NonSpeech {
  const char* name;
  std::function<std::optional<QVector<float>>()> make;
};

class RealParakeetNonSpeech : public RealParakeet, public testing::WithParamInterface<NonSpeech> {};

// Nothing is written over what is not speech.
TEST_P(RealParakeetNonSpeech, WritesNothing) {
  const auto samples = GetParam().make();
  ASSERT_TRUE(samples.has_value()) << brevio::test::missingPrograms({{"sox", "sox"}});
  EXPECT_EQ(transcribe(*samples), QString()) << GetParam().name;
}

const auto kNonSpeech =
    testing::Values(NonSpeech{"silence", [] { return std::optional(quiet(20)); }},
                    NonSpeech{"pink_noise",
                              []() -> std::optional<QVector<float>> {
                                const std::vector<float> noise = brevio::test::pinkNoise(20, 0.3);
                                if (noise.empty()) return std::nullopt;
                                return samplesOf(noise);
                              }},
                    NonSpeech{"white_noise", [] { return std::optional(whiteNoise(20, 0.05f, 3)); }},
                    NonSpeech{"tone", [] { return std::optional(tone(20, 1000, 0.3f)); }},
                    NonSpeech{"mains_hum", [] { return std::optional(hum(20)); }},
                    NonSpeech{"chords_and_melody", [] { return std::optional(brevio::test::chordsAndMelody()); }},
                    NonSpeech{"long_silence", [] { return std::optional(quiet(75)); }});

std::string nonSpeechCaseName(const testing::TestParamInfo<NonSpeech>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Kinds, RealParakeetNonSpeech, kNonSpeech, nonSpeechCaseName);
INSTANTIATE_TEST_SUITE_P(KindsOnFp32, RealParakeetNonSpeech, kNonSpeech, nonSpeechCaseName);

struct AfterQuiet {
  const char* name;
  std::function<QVector<float>()> between;
};

constexpr char kBefore[] = "The quarterly budget review is on Thursday morning, and the finance team needs the slides.";
constexpr char kAfter[] = "Please remember that the marketing plan needs the final numbers by the end of the week.";

class RealParakeetSentenceAfterQuiet : public RealParakeet, public testing::WithParamInterface<AfterQuiet> {};

// A sentence after a long quiet, a tone or both, within what one 60 s
// window would hold: it is kept, every word of it.
TEST_P(RealParakeetSentenceAfterQuiet, IsKept) {
  ASSERT_TRUE(brevio::test::canSpeak()) << brevio::test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const auto before = brevio::test::speak(QString::fromLatin1(kBefore), 150, QStringLiteral("en-us+m3"));
  const auto after = brevio::test::speak(QString::fromLatin1(kAfter), 150, QStringLiteral("en-us+f2"));
  ASSERT_TRUE(before && after);
  const QVector<float> samples = *before + GetParam().between() + *after;
  ASSERT_LT(double(samples.size()) / kRate, 60.0);
  const QString heard = transcribe(samples);
  const QStringList heardWords = test::scoredWords(heard);
  const QStringList afterWords = test::scoredWords(QString::fromLatin1(kAfter));
  const QString heardAfter = heardWords.mid(std::max<qsizetype>(0, heardWords.size() - afterWords.size())).join(u' ');
  EXPECT_LE(test::wordErrorRate(QString::fromLatin1(kAfter), heardAfter), kClearSpeech) << heard.toStdString();
  EXPECT_LE(test::wordErrorRate(QString::fromLatin1(kBefore) + u' ' + QString::fromLatin1(kAfter), heard), kClearSpeech)
      << heard.toStdString();
}

const auto kGaps =
    testing::Values(AfterQuiet{"twenty_seconds_of_silence", [] { return quiet(20); }},
                    AfterQuiet{"an_eight_second_tone", [] { return quiet(1) + tone(8, 1000, 0.3f) + quiet(1); }},
                    AfterQuiet{"silence_then_a_tone", [] { return quiet(20) + tone(8, 1000, 0.3f) + quiet(1); }});

std::string gapCaseName(const testing::TestParamInfo<AfterQuiet>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Gaps, RealParakeetSentenceAfterQuiet, kGaps, gapCaseName);
INSTANTIATE_TEST_SUITE_P(GapsOnFp32, RealParakeetSentenceAfterQuiet, kGaps, gapCaseName);

QVector<float> atLevel(QVector<float> samples, double dbfs) {
  double energy = 0;
  for (float sample : samples) energy += double(sample) * sample;
  const double rms = std::sqrt(energy / double(std::max<qsizetype>(1, samples.size())));
  const float gain = rms > 0 ? float(std::pow(10.0, dbfs / 20.0) / rms) : 0.0f;
  for (float& sample : samples) sample *= gain;
  return samples;
}

// The goodbye after a pause, with the recording left running a minute on: a
// closing that opens nearly a window of quiet is still read.
void RealParakeet::closingAfterAPauseIsKeptWhenTheRecordingRunsOnAMinute() {
  ASSERT_TRUE(brevio::test::canSpeak()) << brevio::test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const auto before = brevio::test::speak(QString::fromLatin1(kBefore), 150, QStringLiteral("en-us+m3"));
  const auto closing = brevio::test::speak(QStringLiteral("Thanks, bye everyone."), 150, QStringLiteral("en-us+f2"));
  ASSERT_TRUE(before && closing);
  const QVector<float> samples = atLevel(*before, -25) + whiteNoise(12, 0.0005f, 5) + atLevel(*closing, -25) +
                                 whiteNoise(60, 0.0005f, 6);
  const QStringList heard = test::scoredWords(transcribe(samples));
  ASSERT_GE(heard.size(), 3);
  EXPECT_EQ(heard.mid(heard.size() - 2), (QStringList{QStringLiteral("bye"), QStringLiteral("everyone")}))
      << heard.join(u' ').toStdString();
  EXPECT_LE(test::wordErrorRate(QString::fromLatin1(kBefore), heard.mid(0, heard.size() - 3).join(u' ')), kClearSpeech)
      << heard.join(u' ').toStdString();
}

// A turn's last word ends where its voice ends, though the model places the
// stop that closes it seconds later, just before the next speaker: timed to
// the stop, the word would reach into the next turn and go to its speaker.
void RealParakeet::turnsLastWordEndsWithItsVoiceBeforeAPause() {
  ASSERT_TRUE(brevio::test::canSpeak()) << brevio::test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const auto remote =
      brevio::test::speak(QStringLiteral("Please hold while we try to connect you."), 150, QStringLiteral("en-us+f2"));
  const auto user =
      brevio::test::speak(QStringLiteral("Please write the summary of the call."), 150, QStringLiteral("en-gb+m3"));
  ASSERT_TRUE(remote && user);
  const double remoteEnds = 1 + double(remote->size()) / kRate;
  const QVector<float> samples = quiet(1) + *remote + quiet(2) + *user + quiet(1);
  const ParakeetResult result = awaitTask(transcriber->transcribe(samples, std::nullopt));
  const QVector<ParakeetWord> words = mergeTokenTimings(result.tokenTimings.value_or(QVector<ParakeetTokenTiming>{}));
  const auto you = std::find_if(words.begin(), words.end(), [](const ParakeetWord& word) {
    return word.word.startsWith(QStringLiteral("you"), Qt::CaseInsensitive);
  });
  ASSERT_NE(you, words.end()) << result.text.toStdString();
  EXPECT_LT(you->endTime, remoteEnds + 0.3) << you->word.toStdString() << " ends at " << you->endTime
                                             << " s; the voice ends at " << remoteEnds << " s";
  ASSERT_NE(you + 1, words.end());
  EXPECT_GE((you + 1)->startTime, remoteEnds + 1.0) << (you + 1)->word.toStdString();
}

class RealParakeetOnFp32 : public RealParakeet {};

TEST_F(RealParakeet, AClosingAfterAPauseIsKeptWhenTheRecordingRunsOnAMinute) {
  closingAfterAPauseIsKeptWhenTheRecordingRunsOnAMinute();
}
TEST_F(RealParakeetOnFp32, AClosingAfterAPauseIsKeptWhenTheRecordingRunsOnAMinute) {
  closingAfterAPauseIsKeptWhenTheRecordingRunsOnAMinute();
}
TEST_F(RealParakeet, ATurnsLastWordEndsWithItsVoiceBeforeAPause) { turnsLastWordEndsWithItsVoiceBeforeAPause(); }
TEST_F(RealParakeetOnFp32, ATurnsLastWordEndsWithItsVoiceBeforeAPause) { turnsLastWordEndsWithItsVoiceBeforeAPause(); }

// The `transformers` library's readings of the same recordings on the same
// weights (transformers_readings.py beside this file wrote them; its
// docstring says how to write them again).
QJsonObject libraryReadings() {
  QFile file(QStringLiteral(BREVIO_TRANSFORMERS_READINGS));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("readings")).toObject();
}

// A recording made as the readings' script makes it, by the same commands.
std::vector<float> recordingMadeBy(const QJsonObject& recipe) {
  if (recipe.contains(QStringLiteral("prompt"))) return brevio::test::recordedPrompt(recipe.value(QStringLiteral("prompt")).toString());
  if (recipe.contains(QStringLiteral("voice"))) {
    QTemporaryDir scratch;
    const QString wav = scratch.filePath(QStringLiteral("spoken.wav"));
    brevio::test::runTool(QStringLiteral("espeak-ng"),
                          {QStringLiteral("-v"), recipe.value(QStringLiteral("voice")).toString(), QStringLiteral("-s"),
                           QString::number(recipe.value(QStringLiteral("rate")).toInt()), QStringLiteral("-w"), wav,
                           recipe.value(QStringLiteral("text")).toString()});
    return brevio::test::floatsOf(brevio::test::runTool(
        QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), wav,
                                   QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ac"), QStringLiteral("1"),
                                   QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-")}));
  }
  if (recipe.contains(QStringLiteral("pink_noise")))
    return brevio::test::pinkNoise(recipe.value(QStringLiteral("pink_noise")).toDouble(), 0.3);
  return std::vector<float>(size_t(recipe.value(QStringLiteral("silence")).toDouble() * kRate), 0.0f);
}

// The published weights in fp32, as the library reads them: one network for the run.
std::shared_ptr<const ParakeetNetwork> publishedFp32Network() {
  static std::shared_ptr<const ParakeetNetwork> network = []() -> std::shared_ptr<const ParakeetNetwork> {
    const QString folder = brevio::test::realParakeetFolder();
    if (folder.isEmpty()) return nullptr;
    return ParakeetNetwork::load(folder, engine::fp32MatrixPath(), kPublishedWeightsSha256);
  }();
  return network;
}

class RealParakeetTransformersReadings : public testing::TestWithParam<const char*> {};

// Our engine, on the fp32 path over a whole recording in one pass, gives the
// library's greedy reading: the same tokens at the same frames with the same
// durations, and the same text.
TEST_P(RealParakeetTransformersReadings, AreOursTokenForToken) {
  const QJsonObject reading = libraryReadings().value(QLatin1String(GetParam())).toObject();
  ASSERT_FALSE(reading.isEmpty()) << "No reading of " << GetParam() << " in " << BREVIO_TRANSFORMERS_READINGS
                                  << ": run transformers_readings.py beside it (its docstring says how).";
  const std::vector<float> samples = recordingMadeBy(reading.value(QStringLiteral("made_by")).toObject());
  ASSERT_FALSE(samples.empty()) << brevio::test::missingPrograms({{"ffmpeg", "ffmpeg"}, {"espeak-ng", "espeak-ng"}, {"sox", "sox"}});
  const std::shared_ptr<const ParakeetNetwork> network = publishedFp32Network();
  ASSERT_TRUE(network);
  const std::vector<DecodedToken> ours = network->transcribe(samples.data(), samples.size());
  const QJsonArray theirs = reading.value(QStringLiteral("tokens")).toArray();
  std::vector<std::array<int, 3>> oursSeen;
  std::vector<std::array<int, 3>> theirsSeen;
  for (const DecodedToken& token : ours) oursSeen.push_back({token.id, token.frame, token.duration});
  for (const QJsonValue& value : theirs) {
    const QJsonObject token = value.toObject();
    theirsSeen.push_back({token.value(QStringLiteral("id")).toInt(), token.value(QStringLiteral("frame")).toInt(),
                          token.value(QStringLiteral("duration")).toInt()});
  }
  EXPECT_EQ(oursSeen, theirsSeen);
  const QString text = tokenText(ours, PieceSpelling(network->pieces(), network->unknownPiece()));
  EXPECT_EQ(text.toStdString(), reading.value(QStringLiteral("text")).toString().trimmed().toStdString());
}

INSTANTIATE_TEST_SUITE_P(Recordings, RealParakeetTransformersReadings,
                         testing::Values("basic_pbx_ivr_main", "vm_newuser", "tt_allbusy", "vm_options", "us_f2_120",
                                         "us_m3_160", "gb_m1_140", "de_m1_130", "pink_noise", "silence"),
                         [](const auto& param) { return std::string(param.param); });

}  // namespace
}  // namespace brevio::parakeet
