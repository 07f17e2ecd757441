// The evidence a meeting's final pass is chosen on: which windows are read,
// how their languages decide, and the choice a resumed meeting recorded.
#include "meeting/FinalPassRouter.h"

#include "dictation/DictationEngineRecords.h"
#include "dictation/engines/BaseLanguageReader.h"
#include "speech/parakeet/EngineLanguageCheck.h"
#include "support/AwaitTask.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

using FinalPassRouter::WindowRead;

// Answers each window by its first sample: 0.3 English, 0.4 German, else Japanese.
class WindowReader final : public LanguageReading {
 public:
  QCoro::Task<void> load() override {
    if (failLoad) throw DictationEngineError::unavailable(QStringLiteral("the language model is not in this build"));
    co_return;
  }
  bool isLoaded() const override { return !failLoad; }
  QCoro::Task<QVector<SpokenLanguageOdds>> readLanguage(QVector<float> samples) override {
    reads += 1;
    const float first = std::abs(samples.front());
    const QString language = first > 0.29f && first < 0.31f   ? QStringLiteral("en")
                             : first > 0.39f && first < 0.41f ? QStringLiteral("de")
                                                              : QStringLiteral("ja");
    QVector<SpokenLanguageOdds> odds{{language, 0.8}, {QStringLiteral("zh"), 0.2}};
    co_return odds;
  }
  bool failLoad = false;
  int reads = 0;
};

// Windows of 30 s, each a constant level (0 is silence).
QVector<float> windows(std::initializer_list<float> levels) {
  QVector<float> samples;
  for (const float level : levels) samples += QVector<float>(FinalPassRouter::kWindowSamples, level);
  return samples;
}

TEST(FinalPassRouter, SpokenWindowsAreReadEvenlySpacedAndQuietOnesSkipped) {
  WindowReader reader;
  EXPECT_TRUE(test::awaitTask(FinalPassRouter::readWindows(trackInMemory(QVector<float>(479999, 0.3f)), reader)).isEmpty());
  QVector<float> samples = windows({0.3f, 0.0f, 0.4f});
  samples += QVector<float>(200000, 0.5f);  // a tail shorter than a window is never read
  const QVector<WindowRead> reads = test::awaitTask(FinalPassRouter::readWindows(trackInMemory(samples), reader));
  EXPECT_EQ(reads, (QVector<WindowRead>{{30, QStringLiteral("en"), 0.8}, {30, QStringLiteral("de"), 0.8}}));
  EXPECT_EQ(reader.reads, 2);

  // 250 windows: a stride of 3, so 84 reads each standing for 90 s.
  reader.reads = 0;
  const QVector<WindowRead> spread =
      test::awaitTask(FinalPassRouter::readWindows(trackInMemory(QVector<float>(250 * FinalPassRouter::kWindowSamples, 0.3f)), reader));
  EXPECT_EQ(spread.size(), 84);
  EXPECT_EQ(spread.front().seconds, 90);

  reader.failLoad = true;
  EXPECT_TRUE(test::awaitTask(FinalPassRouter::readWindows(trackInMemory(windows({0.3f, 0.3f})), reader)).isEmpty());
}

TEST(FinalPassRouter, ConfidentForeignReadsCallForWhisper) {
  const auto read = [](const char* language, double p, double seconds = 30) {
    return WindowRead{seconds, QString::fromLatin1(language), p};
  };
  struct Case {
    const char* name;
    QVector<WindowRead> reads;
    std::optional<bool> expected;
  };
  QVector<WindowRead> sixEnglish(6, read("en", 0.9));
  sixEnglish << read("de", 0.9);
  const std::vector<Case> cases{
      {"nothing read", {}, std::nullopt},
      {"nothing confident", {read("de", 0.59), read("en", 0.3)}, std::nullopt},
      {"all English", {read("en", 0.6), read("en", 0.99), read("ja", 0.5)}, false},
      {"two foreign windows make a minute", {read("de", 0.7), read("fr", 0.7), read("en", 0.9), read("en", 0.9),
                                              read("en", 0.9), read("en", 0.9), read("en", 0.9), read("en", 0.9),
                                              read("en", 0.9), read("en", 0.9), read("en", 0.9), read("en", 0.9),
                                              read("en", 0.9), read("en", 0.9)},
       true},
      {"one in seven is 0.143", sixEnglish, false},
      {"one in six is over 0.15", {read("en", 0.9), read("en", 0.9), read("en", 0.9), read("en", 0.9),
                                   read("en", 0.9), read("de", 0.9)},
       true},
      {"one long-stride window is a minute", {read("ja", 0.8, 60), read("en", 0.9, 60)}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(FinalPassRouter::decide(c.reads), c.expected) << c.name;
}

// Parakeet's languages serve dictation and the default engine; for a
// meeting's final pass any of them but English is foreign, German, Spanish
// and French as much as Japanese.
TEST(FinalPassRouter, EveryParakeetLanguageButEnglishCallsForWhisper) {
  for (const QString& language : EngineLanguageCheck::parakeetLanguages()) {
    const QVector<WindowRead> minute{{30, language, 0.9}, {30, language, 0.9}, {30, QStringLiteral("en"), 0.9}};
    EXPECT_EQ(FinalPassRouter::decide(minute), language != u"en") << language.toStdString();
  }
}

TEST(FinalPassRouter, SpeechShareCountsLoudFrames) {
  EXPECT_EQ(FinalPassRouter::speechShare({}), 0.0);
  QVector<float> half(16000, 0.0f);
  half += QVector<float>(16000, 0.05f);
  EXPECT_DOUBLE_EQ(FinalPassRouter::speechShare(half), 0.5);
  EXPECT_DOUBLE_EQ(FinalPassRouter::speechShare(QVector<float>(16000, 0.019f)), 0.0);
}

// Older recovery files also hold whether the pass read the language per
// chunk; they load, and the engine they recorded is kept.
TEST(FinalPassRouter, AResumedMeetingKeepsItsRecordedChoice) {
  struct Case {
    const char* fields;  // after the required ones
    std::optional<FinalPassRouter::StoredChoice> expected;
  };
  const QString persisted = QStringLiteral("persisted");
  const std::vector<Case> cases{
      {R"("finalPerChunk":true)", std::nullopt},
      {R"("finalEngine":"whisper","finalPerChunk":false)", FinalPassRouter::StoredChoice{MeetingEngine::whisper, persisted}},
      {R"("finalEngine":"parakeet","finalPerChunk":true)", FinalPassRouter::StoredChoice{MeetingEngine::parakeet, persisted}},
      {R"("finalEngine":"parakeet")", FinalPassRouter::StoredChoice{MeetingEngine::parakeet, persisted}},
      {R"("finalEngine":"apple","finalPerChunk":true)", std::nullopt},
  };
  for (const Case& c : cases) {
    const QByteArray json =
        QByteArray(R"({"startedAt":"2025-03-04T09:30:00Z","attendees":[],"transcript":"","notes":[],)") + c.fields + '}';
    const std::optional<RecoveryMeta> meta = RecoveryMeta::fromJson(json);
    ASSERT_TRUE(meta) << c.fields;
    EXPECT_EQ(FinalPassRouter::persistedChoice(*meta), c.expected) << c.fields;
  }
}

}  // namespace
}  // namespace brevio

namespace brevio {
namespace {

TEST(FinalPassRouter, AShortSpokenClipIsReadWholeOnceWhenNoWindowCouldBe) {
  struct Case {
    const char* what;
    QVector<float> clip;
    bool failLoad;
    std::optional<MeetingEngine> engine;  // none: no judgement
  };
  QVector<float> halfSpoken(160000, 0.3f);
  halfSpoken += QVector<float>(200000, 0.0f);
  const QVector<Case> cases{
      {"English speech", QVector<float>(160000, 0.3f), false, MeetingEngine::parakeet},
      {"German speech", QVector<float>(160000, 0.4f), false, MeetingEngine::whisper},
      {"mostly quiet", halfSpoken, false, std::nullopt},
      {"a whole window", QVector<float>(FinalPassRouter::kWindowSamples, 0.3f), false, std::nullopt},
      {"no reader", QVector<float>(160000, 0.3f), true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowReader reader;
    reader.failLoad = c.failLoad;
    const std::optional<FinalPassRouter::LanguageChoice> choice =
        test::awaitTask(FinalPassRouter::chooseShortClipByLanguage(trackInMemory(c.clip), reader));
    ASSERT_EQ(choice.has_value(), c.engine.has_value());
    if (!choice) continue;
    EXPECT_EQ(choice->engine, *c.engine);
    EXPECT_EQ(choice->reason, *c.engine == MeetingEngine::whisper ? QStringLiteral("whisper_non_english")
                                                                  : QStringLiteral("parakeet_english"));
    EXPECT_EQ(reader.reads, 1);
  }
}

TEST(FinalPassRouter, TheWindowsLanguagesChooseTheEngineAndSayWhy) {
  WindowReader reader;
  const auto choose = [&](QVector<float> samples) {
    return test::awaitTask(FinalPassRouter::chooseByLanguage(trackInMemory(std::move(samples)), reader)).reason;
  };
  EXPECT_EQ(choose(windows({0.3f, 0.3f})), QStringLiteral("parakeet_english"));
  EXPECT_EQ(choose(windows({0.4f, 0.4f, 0.3f})), QStringLiteral("whisper_non_english"));
  EXPECT_EQ(choose(QVector<float>(16000, 0.3f)), QStringLiteral("parakeet_no_read"));
}

}  // namespace
}  // namespace brevio
