// The published Whisper weights, base and large-v3-turbo, each installed
// where a download puts it and loaded by the engine's own loading code,
// transcribe speech through the meeting's final pass; the words are judged
// by their error rate. Every table runs on base; the large model decodes
// several times slower, so by default it runs the cases that catch what only
// it gets wrong (the non-speech tables, where its no-speech guess is near
// zero on everything, noise before speech, the closings, a German opening
// before English), and all of them with
// BREVIO_TEST_LARGE=all.
#include "NonSpeechSounds.h"
#include "RecognitionCases.h"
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
#include <utility>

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
    "Debian packages asterisk-core-sounds-en-g722 and asterisk-core-sounds-en (scripts/packages/tests.txt); "
    "./scripts/test installs them";

QVector<float> samplesOf(const std::vector<float>& samples) { return QVector<float>(samples.begin(), samples.end()); }

// The engine a suite's cases read on, with the model it loaded and the
// windows it encoded last: kept from case to case while they ask for the
// same checkpoint on the same threads, as an app keeps its model from one
// meeting to the next. The model loads once for the rows of a table that a
// process runs, and a window that several recordings open alike is encoded
// once.
struct LoadedEngine {
  QString variant;
  int threads = 0;  // the thread setting it loaded under
  ModelLoadCoordinator coordinator;
  std::unique_ptr<WhisperEngine> engine = std::make_unique<WhisperEngine>();
};

std::unique_ptr<LoadedEngine>& loadedEngine() {
  static std::unique_ptr<LoadedEngine> loaded;
  return loaded;
}

void releaseLoadedEngine() {
  if (!loadedEngine()) return;
  loadedEngine()->engine.reset();
  ModelLoadCoordinator::overrideShared(nullptr);
  loadedEngine().reset();
}

int threadSetting() { return int(UserDefaults::standard().integer(QStringLiteral("whisperThreadCount"))); }

// A data folder with one real model where its download puts it, the real
// recognizer, and no stand-in or download to fall back on.
class RealWhisper : public testing::Test {
 protected:
  virtual Checkpoint checkpoint() const { return kBaseCheckpoint; }
  bool large() const { return QLatin1String(checkpoint().variant) == QLatin1String(kLargeCheckpoint.variant); }

  void SetUp() override {
    ASSERT_FALSE(checkpoint().published().isEmpty());
    overrideSpeechRecognizer(nullptr);
    setShippedModelsFolderForTesting(std::nullopt);
    overrideModelDownload([](QString variant, QString, FetchProgress, CancellationToken) -> QCoro::Task<void> {
      ADD_FAILURE() << "The installed model " << variant.toStdString() << " was downloaded again.";
      co_return;
    });
    whisperEngineHooks() = WhisperEngineHooks{};
  }

  void TearDown() override {
    overrideModelDownload({});
    UserDefaults::standard().remove(QStringLiteral("whisperThreadCount"));
  }

  // The suites after this one find no engine or model of it.
  static void TearDownTestSuite() { releaseLoadedEngine(); }

  // The engine for this case's checkpoint and thread setting: the one an
  // earlier case left when it asked for the same, else a fresh one over a
  // fresh data folder holding only this checkpoint.
  WhisperEngine& engine() {
    const QString variant = QString::fromLatin1(checkpoint().variant);
    std::unique_ptr<LoadedEngine>& loaded = loadedEngine();
    if (loaded && loaded->variant == variant && loaded->threads == threadSetting()) return *loaded->engine;
    releaseLoadedEngine();
    QDir(whisperModelsFolder()).removeRecursively();
    const QString folder = whisperModelFolder(variant);
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(test::linkWhisperCheckpoint(checkpoint().published(), folder));
    loaded = std::make_unique<LoadedEngine>();
    loaded->variant = variant;
    loaded->threads = threadSetting();
    ModelLoadCoordinator::overrideShared(&loaded->coordinator);
    return *loaded->engine;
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
      results = test::awaitTask(engine().runFinalPass(trackInMemory(samples), true, MeetingEngine::whisper));
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
      return {};
    }
    EXPECT_EQ(engine().pipeVariant(), QString::fromLatin1(checkpoint().variant));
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

using test::kBudget;
using test::kGerman;
using test::kGermanAfter;
using test::kSlides;
using test::quiet;
using test::spoken;

class NonSpeechKinds : public OnCheckpoints<test::NonSpeech> {};

// The final pass invents no word over what is not speech, the windows the
// model reads with confidence included.
TEST_P(NonSpeechKinds, GiveNoText) {
  const auto samples = param().make();
  ASSERT_TRUE(samples.has_value()) << test::missingPrograms({{"espeak-ng", "espeak-ng"}, {"sox", "sox"}});
  EXPECT_EQ(transcribe(*samples), QString()) << param().name;
}

// Nor over what is not speech after speech: the sentences said are all the
// note holds, without a "Thank you." for the noise after them.
TEST_P(NonSpeechKinds, AfterSpeechAddNoWord) {
  const auto samples = param().make();
  const auto recording = samples ? test::speechThenSound(*samples) : std::nullopt;
  ASSERT_TRUE(recording) << test::missingPrograms({{"espeak-ng", "espeak-ng"}, {"sox", "sox"}});
  const QVector<TranscriptionResult> kept = finalPass(recording->samples);
  const QString heard = textBetween(kept, 0, INFINITY);
  const QStringList said = test::scoredWords(QString::fromLatin1(kSlides));
  EXPECT_LE(test::wordErrorRate(QString::fromLatin1(kSlides), heard), kClearSpeech)
      << param().name << " heard: " << heard.toStdString();
  EXPECT_EQ(textBetween(kept, recording->speechEnd, INFINITY), QString())
      << param().name << " heard: " << heard.toStdString();
  const QStringList heardWords = test::scoredWords(heard);
  ASSERT_FALSE(heardWords.isEmpty()) << param().name;
  EXPECT_EQ(heardWords.back(), said.back()) << param().name << " heard: " << heard.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, NonSpeechKinds, onCheckpoints<test::NonSpeech>(true, test::nonSpeechKinds()),
                         caseName<test::NonSpeech>);
// Reversed voices are voices to the voice measure, and the large model, sure
// of speech in anything, reads them as words as a guess ("I'm going to be
// here to the next episode."); only base's sense of speech keeps them out.
INSTANTIATE_TEST_SUITE_P(BaseKinds, NonSpeechKinds,
                         testing::Combine(testing::Values(kBaseCheckpoint),
                                          testing::ValuesIn(test::baseNonSpeechKinds())),
                         caseName<test::NonSpeech>);

// Breath bursts between pauses, each loud and shaped enough for every other
// test of the voice measure, which the large model reads as "Thank you."
INSTANTIATE_TEST_SUITE_P(Breaths, NonSpeechKinds, onCheckpoints<test::NonSpeech>(true, test::breathKinds()),
                         caseName<test::NonSpeech>);

class MeetingOpenings : public OnCheckpoints<test::Opening> {};

// Neither an opening of noise nor one in another language decides the
// meeting's language: the English that follows is read as English, word for
// word, and an opening in German is read as German, not as English sounds.
TEST_P(MeetingOpenings, LeaveTheEnglishPartEnglish) {
  const auto recording = test::openingRecording(param());
  ASSERT_TRUE(recording) << test::missingPrograms({{"espeak-ng", "espeak-ng"}, {"sox", "sox"}});
  if (param().threads > 0) decodeOnThreads(param().threads);
  const double englishStart = recording->englishStart;
  const QVector<TranscriptionResult> kept = finalPass(recording->samples);
  if (param().threads > 0) {
    EXPECT_EQ(brevio::engine::workerThreads(), param().threads) << param().name;
  }
  ASSERT_FALSE(kept.isEmpty());
  EXPECT_EQ(kept.front().language, QStringLiteral("en")) << param().name;
  const QString heard = textBetween(kept, englishStart, INFINITY);
  EXPECT_LE(test::wordErrorRate(recording->english, heard), kClearSpeech)
      << param().name << " heard: " << heard.toStdString();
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
// products' tiles change with the thread count. The brown-noise opening runs
// on twelve threads, as on a desktop of many cores, whatever the cores the
// test itself is given.
INSTANTIATE_TEST_SUITE_P(Openings, MeetingOpenings, onCheckpoints<test::Opening>(true, test::meetingOpenings()),
                         caseName<test::Opening>);
INSTANTIATE_TEST_SUITE_P(MoreOpenings, MeetingOpenings,
                         onCheckpoints<test::Opening>(false, test::moreMeetingOpenings()), caseName<test::Opening>);

class ClosingsAfterAPause : public OnCheckpoints<test::Closing> {};

// A closing said after a long pause is kept: the window that holds the last
// sentence ends on a single timestamp, or the next opens on the silence, and
// neither may skip the voice after it.
TEST_P(ClosingsAfterAPause, AreKept) {
  const test::Closing& c = param();
  const auto recording = test::closingRecording(c);
  ASSERT_TRUE(recording) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const QString heard = transcribe(recording->samples);
  EXPECT_LE(test::wordErrorRate(recording->said, heard), kClearSpeech) << c.name << " heard: " << heard.toStdString();
  const QStringList closingWords = test::scoredWords(QString::fromUtf8(c.closing));
  const QStringList heardWords = test::scoredWords(heard);
  EXPECT_EQ(heardWords.mid(heardWords.size() - closingWords.size()), closingWords) << c.name << " heard: " << heard.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pauses, ClosingsAfterAPause, onCheckpoints<test::Closing>(true, test::closingsAfterAPause()),
                         caseName<test::Closing>);
INSTANTIATE_TEST_SUITE_P(MorePauses, ClosingsAfterAPause,
                         onCheckpoints<test::Closing>(false, test::moreClosingsAfterAPause()), caseName<test::Closing>);
// A closing before a long silence with nothing after it is the meeting's
// last words: nothing the model reads into the silence is kept, however
// close to the voice before it.
INSTANTIATE_TEST_SUITE_P(BeforeALongSilence, ClosingsAfterAPause,
                         onCheckpoints<test::Closing>(true, test::closingsBeforeALongSilence()),
                         caseName<test::Closing>);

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

class EnglishClosingsAfterGerman : public OnCheckpoints<test::EnglishClosing> {};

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
  const test::EnglishClosing& c = param();
  const auto recording = test::englishClosingRecording(c);
  ASSERT_TRUE(recording) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const double closingStart = recording->closingStart;
  const double closingEnd = recording->closingEnd;
  const QVector<TranscriptionResult> kept = finalPass(recording->samples);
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

// "Thank you." after 6 s runs on the large model too: it reads the window
// as unmistakably English under less than a second of voice, and decoded in
// the meeting's German it comes out as "Danke.".
INSTANTIATE_TEST_SUITE_P(Pauses, EnglishClosingsAfterGerman,
                         onCheckpoints<test::EnglishClosing>(true, test::englishClosingsAfterGerman()),
                         caseName<test::EnglishClosing>);
INSTANTIATE_TEST_SUITE_P(MorePauses, EnglishClosingsAfterGerman,
                         onCheckpoints<test::EnglishClosing>(false, test::moreEnglishClosingsAfterGerman()),
                         caseName<test::EnglishClosing>);

// Recordings two tables share, by their cases' names: a meeting that changes
// language and a sentence in another language that are the same samples. The
// meeting is read once and the sentence judged on that reading; the sentence
// is not read again on its own.
constexpr std::pair<const char*, const char*> kSharedReadings[] = {
    {"german_opening_then_english", "last_german_before_english"}};

// A sentence in another language than the meeting's is written in the
// language it was said in: not translated into the meeting's, not read as
// its sounds, not lost. Judged on that sentence's own words, and on the
// meeting's English around it.
void judgeSentence(const test::SentenceInAnotherLanguage& c, const test::SentenceRecording& recording,
                   const QString& heard, bool large);

class MeetingsThatChangeLanguage : public OnCheckpoints<test::LanguageChange> {};

// A meeting that changes language keeps every part, each read in its own
// language: a German part read in English comes out as English words that
// sound alike, and one taken for silence not at all. Judged on each part's
// own words (the share of them the transcript holds), so that the
// misreadings every reader makes do not decide it.
TEST_P(MeetingsThatChangeLanguage, KeepEachPartInItsLanguage) {
  const test::LanguageChange& c = param();
  const auto recording = test::languageChangeRecording(c);
  ASSERT_TRUE(recording) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const QString heard = textBetween(finalPass(recording->samples), 0, INFINITY);
  const double germanFound = shareFound(recording->german.join(u' '), heard);
  const double englishFound = shareFound(recording->english.join(u' '), heard);
  std::cout << c.name << ": German words found " << germanFound << ", English " << englishFound << std::endl;
  EXPECT_GE(germanFound, 0.6) << c.name << " heard: " << heard.toStdString();
  EXPECT_GE(englishFound, 0.8) << c.name << " heard: " << heard.toStdString();
  for (const auto& [meeting, sentence] : kSharedReadings) {
    if (std::strcmp(meeting, c.name) != 0) continue;
    const std::vector<test::SentenceInAnotherLanguage> sentences = test::sentencesInAnotherLanguage();
    const auto shared = std::find_if(sentences.begin(), sentences.end(),
                                     [&](const auto& s) { return std::strcmp(s.name, sentence) == 0; });
    ASSERT_NE(shared, sentences.end()) << sentence;
    const auto sentenceRecording = test::sentenceRecording(*shared);
    ASSERT_TRUE(sentenceRecording);
    ASSERT_EQ(sentenceRecording->samples, recording->samples) << sentence << " is no longer " << c.name << "'s recording";
    judgeSentence(*shared, *sentenceRecording, heard, large());
  }
}

INSTANTIATE_TEST_SUITE_P(Meetings, MeetingsThatChangeLanguage,
                         onCheckpoints<test::LanguageChange>(true, test::meetingsThatChangeLanguage()),
                         caseName<test::LanguageChange>);
INSTANTIATE_TEST_SUITE_P(MoreMeetings, MeetingsThatChangeLanguage,
                         onCheckpoints<test::LanguageChange>(false, test::moreMeetingsThatChangeLanguage()),
                         caseName<test::LanguageChange>);

class MeetingsInGerman : public OnCheckpoints<test::LanguageChange> {};

// Whether any letter of `text` is outside the Latin script.
bool holdsOtherScript(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter() && c.script() != QChar::Script_Latin; });
}

// A meeting held in German is read in German throughout: no sentence of it
// is written in a language nobody spoke (a sentence read alone can look like
// Thai or English to the model), and the English goodbye stays English.
TEST_P(MeetingsInGerman, AreReadInGerman) {
  const test::LanguageChange& c = param();
  const auto recording = test::languageChangeRecording(c);
  ASSERT_TRUE(recording) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const QString heard = textBetween(finalPass(recording->samples), 0, INFINITY);
  const double wer = test::wordErrorRate(recording->said, heard);
  std::cout << "WER " << c.name << ": " << wer << " heard: " << heard.toStdString() << std::endl;
  EXPECT_FALSE(holdsOtherScript(heard)) << c.name << " heard: " << heard.toStdString();
  EXPECT_GE(shareFound(recording->german.join(u' '), heard), 0.6) << c.name << " heard: " << heard.toStdString();
  EXPECT_GE(shareFound(recording->english.join(u' '), heard), 0.5) << c.name << " heard: " << heard.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Meetings, MeetingsInGerman, onCheckpoints<test::LanguageChange>(true, test::meetingsInGerman()),
                         caseName<test::LanguageChange>);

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

class SpeechBesideSteadySound : public OnCheckpoints<test::SteadySound> {};

// Clean speech that runs straight into steady sound, or out of it, with no
// pause between, is read word for word, and nothing is read over the sound:
// the steady part is no voice, the speech beside it is.
TEST_P(SpeechBesideSteadySound, IsReadAndTheSoundIsNot) {
  const test::SteadySound& c = param();
  const auto recording = test::steadySoundRecording(c);
  ASSERT_TRUE(recording) << test::missingPrograms({{"espeak-ng", "espeak-ng"}, {"sox", "sox"}});
  const double soundSeconds = recording->soundSeconds;
  const double speechSeconds = recording->speechSeconds;
  const QVector<TranscriptionResult> kept = finalPass(recording->samples);
  const QString heard = textBetween(kept, 0, INFINITY);
  EXPECT_LE(test::wordErrorRate(QString::fromLatin1(kSlides), heard), kClearSpeech) << c.name << " heard: " << heard.toStdString();
  // A segment may start a little before its first word.
  const QString overSound = c.before ? textBetween(kept, 0, soundSeconds - 1) : textBetween(kept, speechSeconds, INFINITY);
  EXPECT_EQ(overSound, QString()) << c.name << " heard: " << heard.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sounds, SpeechBesideSteadySound, onCheckpoints<test::SteadySound>(true, test::steadySounds()),
                         caseName<test::SteadySound>);

struct MusicUnder {
  const char* name;
  double share;  // of the voice's loudness (RMS)
};

class SpeechOverMusic : public OnCheckpoints<MusicUnder> {};

// A sentence said over chords and a melody, the music before it and on
// after it: the sentence is read, and nothing over the music alone.
TEST_P(SpeechOverMusic, IsReadAndTheMusicAloneIsNot) {
  const auto sentence = spoken(kSlides, "en-us+m3", 160);
  ASSERT_TRUE(sentence) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const QVector<float> speech = test::withoutSilentEnds(*sentence);
  QVector<float> music = test::chordsAndMelody();
  constexpr double kSpeechStart = 6;
  const qsizetype first = qsizetype(kSpeechStart * 16000);
  ASSERT_LT(first + speech.size() + 8 * 16000, music.size());
  double voicePower = 0;
  double musicPower = 0;
  for (qsizetype i = 0; i < speech.size(); ++i) {
    voicePower += double(speech[i]) * speech[i];
    musicPower += double(music[first + i]) * music[first + i];
  }
  const float gain = float(param().share * std::sqrt(voicePower / musicPower));
  for (float& sample : music) sample *= gain;
  for (qsizetype i = 0; i < speech.size(); ++i) music[first + i] += speech[i];
  const double speechEnd = kSpeechStart + double(speech.size()) / 16000.0;
  const QVector<TranscriptionResult> kept = finalPass(music);
  const QString heard = textBetween(kept, 0, INFINITY);
  // Under music base mishears a word or two ("final steam" for "finance
  // team"), as it does with the voice measure taking every frame for voice.
  EXPECT_LE(test::wordErrorRate(QString::fromLatin1(kSlides), heard), kHardSpeech)
      << param().name << " heard: " << heard.toStdString();
  // A segment may start a little before its first word.
  EXPECT_EQ(textBetween(kept, 0, kSpeechStart - 1), QString()) << param().name << " heard: " << heard.toStdString();
  EXPECT_EQ(textBetween(kept, speechEnd, INFINITY), QString()) << param().name << " heard: " << heard.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Levels, SpeechOverMusic,
                         onCheckpoints<MusicUnder>(true, {{"music_6_db_under", 0.5}, {"music_12_db_under", 0.25}}),
                         caseName<MusicUnder>);

class SentencesInAnotherLanguage : public OnCheckpoints<test::SentenceInAnotherLanguage> {};

void judgeSentence(const test::SentenceInAnotherLanguage& c, const test::SentenceRecording& recording,
                   const QString& heard, bool large) {
  const double sentenceFound = shareFound(QString::fromUtf8(c.sentence), heard);
  std::cout << c.name << ": the sentence's words found " << sentenceFound << std::endl;
  // Base hears the synthetic German voice worse than English, a third to two
  // thirds of a sentence's words, read in German; translated, read as
  // English sounds or lost, a word of it at most.
  EXPECT_GE(sentenceFound, large ? 0.8 : 0.3) << c.name << " heard: " << heard.toStdString();
  EXPECT_GE(shareFound(recording.english.join(u' '), heard), 0.8) << c.name << " heard: " << heard.toStdString();
}

// Each sentence that no other table reads, on its own recording.
TEST_P(SentencesInAnotherLanguage, KeepTheirLanguage) {
  const test::SentenceInAnotherLanguage& c = param();
  const auto recording = test::sentenceRecording(c);
  ASSERT_TRUE(recording) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  judgeSentence(c, *recording, textBetween(finalPass(recording->samples), 0, INFINITY), large());
}

// The sentences whose recording no other table reads.
std::vector<test::SentenceInAnotherLanguage> readAlone(std::vector<test::SentenceInAnotherLanguage> sentences) {
  std::erase_if(sentences, [](const test::SentenceInAnotherLanguage& s) {
    return std::any_of(std::begin(kSharedReadings), std::end(kSharedReadings),
                       [&](const auto& shared) { return std::strcmp(shared.second, s.name) == 0; });
  });
  return sentences;
}

INSTANTIATE_TEST_SUITE_P(Sentences, SentencesInAnotherLanguage,
                         onCheckpoints<test::SentenceInAnotherLanguage>(true, readAlone(test::sentencesInAnotherLanguage())),
                         caseName<test::SentenceInAnotherLanguage>);

// A sentence that starts in the last moments of a window opened on a long
// quiet keeps its first words: too little of it lies inside that window for
// the model to read it as anything but silence, and the next window would
// open on the sentence's second syllable ("rinter needs" for "the printer
// needs").
TEST_F(RealWhisper, ASentenceStartingAsAWindowOverAQuietEndsKeepsItsFirstWords) {
  ASSERT_TRUE(test::canSpeak()) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const auto said = test::speak(QStringLiteral("The printer needs two more weeks for the labels, so the boxes come later."),
                                175, QStringLiteral("en-gb+m3"));
  ASSERT_TRUE(said.has_value());
  // Seconds of quiet before it: the windows over the quiet end at 30 and 60 s.
  for (const double quiet : {29.8, 29.9, 59.85, 59.95}) {
    SCOPED_TRACE(quiet);
    QVector<float> samples = test::quiet(quiet);
    samples += *said;
    samples += test::quiet(4);
    const QStringList heard = test::scoredWords(transcribe(samples));
    EXPECT_EQ(heard.mid(0, 3), (QStringList{"the", "printer", "needs"})) << heard.join(u' ').toStdString();
  }
}

}  // namespace
}  // namespace brevio
