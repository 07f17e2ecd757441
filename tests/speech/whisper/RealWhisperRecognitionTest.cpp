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

#include <iostream>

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

}  // namespace
}  // namespace brevio
