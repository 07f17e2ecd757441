// The base language reader: its summary of a read, its one load shared by
// every caller, and a real read on a tiny checkpoint of our Whisper engine.
#include "dictation/engines/BaseLanguageReader.h"

#include "dictation/DictationEngineRecords.h"
#include "platform/speech/ScriptedRecognizer.h"
#include "speech/whisper/EngineFixture.h"
#include "support/AwaitTask.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

using test::launch;
using test::pump;

TEST(BaseLanguageReader, TheSummaryNamesTheFirstBestAndCapsTheParakeetShare) {
  struct Case {
    const char* name;
    QVector<SpokenLanguageOdds> readings;
    TopLanguage expected;
  };
  const std::vector<Case> cases{
      {"nothing read", {}, {QString(), 0, 0}},
      {"a tie names the first", {{"de", 0.375}, {"ja", 0.375}, {"en", 0.25}}, {"de", 0.375, 0.625}},
      {"rounding never passes 1", {{"en", 0.6}, {"de", 0.40000001}, {"fr", 0.0000001}}, {"en", 0.6, 1.0}},
      {"outside Parakeet", {{"ja", 0.7}, {"zh", 0.3}}, {"ja", 0.7, 0.0}},
  };
  for (const Case& c : cases) EXPECT_EQ(topLanguage(c.readings), c.expected) << c.name;
}

TEST(BaseLanguageReader, OddsAreASoftmaxSortedWithTiesInTheirOrder) {
  const QVector<SpokenLanguageOdds> odds =
      languageOdds({{QStringLiteral("en"), std::log(0.2f)}, {QStringLiteral("de"), std::log(0.6f)},
                    {QStringLiteral("fr"), std::log(0.1f)}, {QStringLiteral("ja"), std::log(0.1f)}});
  ASSERT_EQ(odds.size(), 4);
  EXPECT_EQ(odds[0].language, QStringLiteral("de"));
  EXPECT_NEAR(odds[0].p, 0.6, 1e-6);
  EXPECT_EQ(odds[2].language, QStringLiteral("fr"));
  EXPECT_EQ(odds[3].language, QStringLiteral("ja"));
  double sum = 0;
  for (const SpokenLanguageOdds& entry : odds) sum += entry.p;
  EXPECT_NEAR(sum, 1.0, 1e-9);
  EXPECT_TRUE(languageOdds({}).isEmpty());
}

class BaseLanguageReaderLoad : public testing::Test {
 protected:
  void SetUp() override { overrideSpeechRecognizer(&recognizer); }
  void TearDown() override {
    pump();
    overrideSpeechRecognizer(nullptr);
  }

  BaseLanguageReader::FolderLookup folders = [] {
    return std::optional<BaseLanguageReader::Folders>({QStringLiteral("/models/openai_whisper-base"), QStringLiteral("/tok")});
  };
  ScopedVirtualClock clock;
  ScriptedRecognizer recognizer;
};

TEST_F(BaseLanguageReaderLoad, CallersArrivingTogetherShareOneLoadAndAFailedLoadIsTriedAgain) {
  recognizer.languageHandler = [](const QVector<float>&) {
    return LanguageDetection{QStringLiteral("en"), {{QStringLiteral("en"), 0.0f}}};
  };
  recognizer.queueBuild(QStringLiteral("openai_whisper-base"), false,
                        ScriptedRecognizer::Outcome::fail(QStringLiteral("bad weights"), Milliseconds(100)));
  BaseLanguageReader reader(folders);
  auto first = launch(reader.load());
  auto second = launch(reader.load());
  test::advance(clock.clock, Milliseconds(300));
  ASSERT_TRUE(first->done && second->done);
  EXPECT_EQ(first->errorText(), QStringLiteral("bad weights"));
  EXPECT_EQ(second->errorText(), QStringLiteral("bad weights"));
  EXPECT_EQ(recognizer.builds.size(), 1);
  EXPECT_FALSE(reader.isLoaded());
  auto notLoaded = launch(reader.readLanguage(QVector<float>(100, 0.0f)));
  pump();
  EXPECT_TRUE(notLoaded->failedWith<DictationEngineError>());

  auto again = launch(reader.load());
  auto alongside = launch(reader.load());
  test::advance(clock.clock, Milliseconds(300));
  EXPECT_FALSE(again->error) << again->errorText().toStdString();
  EXPECT_FALSE(alongside->error);
  EXPECT_TRUE(reader.isLoaded());
  EXPECT_EQ(recognizer.builds.size(), 2);
  EXPECT_FALSE(recognizer.builds.last().verbose);
  EXPECT_EQ(recognizer.builds.last().modelFolder, QStringLiteral("/models/openai_whisper-base"));
  EXPECT_EQ(recognizer.languageDetections, (QVector<qsizetype>{480000})) << "the warm-up read, padded";

  auto read = launch(reader.readLanguage(QVector<float>(600000, 0.1f)));
  pump();
  ASSERT_TRUE(read->value);
  EXPECT_EQ(recognizer.languageDetections.last(), 480000) << "only the first 30 s are heard";
  EXPECT_EQ(*read->value, (QVector<SpokenLanguageOdds>{{QStringLiteral("en"), 1.0}}));
}

TEST_F(BaseLanguageReaderLoad, WithoutTheModelEveryLoadSaysSo) {
  BaseLanguageReader reader([] { return std::optional<BaseLanguageReader::Folders>(); });
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto loading = launch(reader.load());
    pump();
    ASSERT_TRUE(loading->failedWith<DictationEngineError>());
    EXPECT_TRUE(loading->errorText().contains(QStringLiteral("the language model is not in this build")))
        << loading->errorText().toStdString();
  }
  EXPECT_TRUE(recognizer.builds.isEmpty());
}

TEST(BaseLanguageReaderOnWhisper, ATwoSecondTakeGetsEveryLanguageOfTheModel) {
  const QString folder = test::makeTempFolder(QStringLiteral("base-reader")) + QStringLiteral("/openai_whisper-base");
  test::writeTinyWhisperModel(folder);
  BaseLanguageReader reader([folder] { return std::optional<BaseLanguageReader::Folders>({folder, folder}); });
  ASSERT_NO_THROW(test::awaitTask(reader.load()));
  QVector<float> take(32000);
  for (qsizetype i = 0; i < take.size(); ++i) take[i] = 0.2f * std::sin(float(i) * 0.05f);
  const QVector<SpokenLanguageOdds> read = test::awaitTask(reader.readLanguage(take));
  ASSERT_EQ(read.size(), 5) << "en, de, fr, ja and zh";
  double sum = 0;
  for (const SpokenLanguageOdds& entry : read) sum += entry.p;
  EXPECT_NEAR(sum, 1.0, 1e-6);
  EXPECT_GE(read.first().p, read.last().p);
}

}  // namespace
}  // namespace brevio
