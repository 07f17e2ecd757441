#include "SpeechTestSupport.h"
#include "platform/speech/ScriptedRecognizer.h"
#include "speech/whisper/SpokenLanguage.h"


#include <gtest/gtest.h>

namespace brevio {
namespace {

PipelineHandle buildScripted(ScriptedRecognizer& recognizer) {
  auto built = test::launch(recognizer.buildPipeline(PipelineConfig{}));
  test::pump();
  return *built->value;
}

std::optional<QString> detect(PipelineHandle pipe, qsizetype samples) {
  auto outcome = test::launch(detectSpokenLanguage(QVector<float>(samples, 0.1f), pipe));
  test::pump();
  EXPECT_TRUE(outcome->done);
  return outcome->value.value_or(std::nullopt);
}

TEST(SpokenLanguage, AsksOnlyFromFourSecondsAndOnTheLastThirty) {
  ScriptedRecognizer recognizer;
  recognizer.languageHandler = [](const QVector<float>&) {
    return LanguageDetection{QStringLiteral("en"), {{QStringLiteral("en"), -0.5f}, {QStringLiteral("de"), -1.2f}}};
  };
  PipelineHandle pipe = buildScripted(recognizer);
  EXPECT_EQ(detect(pipe, 63999), std::nullopt);
  EXPECT_TRUE(recognizer.languageDetections.isEmpty());
  EXPECT_EQ(detect(pipe, 64000), QStringLiteral("en"));
  EXPECT_EQ(detect(pipe, 16000 * 600), QStringLiteral("en"));
  EXPECT_EQ(recognizer.languageDetections, (QVector<qsizetype>{64000, 480000}));
}

TEST(SpokenLanguage, AnswersOnlyWhenConfident) {
  ScriptedRecognizer recognizer;
  PipelineHandle pipe = buildScripted(recognizer);
  // The separately reported language is ignored; the table decides.
  recognizer.languageHandler = [](const QVector<float>&) {
    return LanguageDetection{QStringLiteral("de"), {{QStringLiteral("en"), -0.8f}, {QStringLiteral("de"), -0.9f}}};
  };
  EXPECT_EQ(detect(pipe, 64000), std::nullopt);
  recognizer.languageHandler = [](const QVector<float>&) {
    return LanguageDetection{QStringLiteral("de"), {{QStringLiteral("fr"), -0.1f}, {QStringLiteral("de"), -0.9f}}};
  };
  EXPECT_EQ(detect(pipe, 64000), QStringLiteral("fr"));
  recognizer.languageHandler = {};
  EXPECT_EQ(detect(pipe, 64000), std::nullopt);  // empty table
  recognizer.languageError = QStringLiteral("decoder failed");
  EXPECT_EQ(detect(pipe, 64000), std::nullopt);
}

TEST(SpokenLanguage, LoudestWindowStepsByTenSeconds) {
  QVector<float> samples(720000, 0.0f);
  // Loud only between 32 s and 35 s: only the window starting at 10 s holds it
  // (a start at 20 s would run past the end of 45 s of audio).
  for (qsizetype i = 32 * 16000; i < 35 * 16000; ++i) samples[i] = 0.5f;
  EXPECT_EQ(loudestWindow(samples), (std::optional<SampleRange>(SampleRange{160000, 640000})));
  QVector<float> early(720000, 0.0f);
  for (qsizetype i = 5 * 16000; i < 8 * 16000; ++i) early[i] = 0.5f;
  for (qsizetype i = 33 * 16000; i < 35 * 16000; ++i) early[i] = 0.5f;
  EXPECT_EQ(loudestWindow(early), (std::optional<SampleRange>(SampleRange{0, 480000})));
  EXPECT_EQ(loudestWindow(QVector<float>(720000, 0.01f)), std::nullopt);  // RMS 0.01 is not above the floor
  EXPECT_EQ(loudestWindow(QVector<float>()), std::nullopt);
  EXPECT_EQ(loudestWindow(QVector<float>(1000, 0.2f)), (std::optional<SampleRange>(SampleRange{0, 1000})));
}

TEST(SpokenLanguage, SeedWindowsCoverEverySampleOnce) {
  EXPECT_TRUE(seedWindows(15999).isEmpty());
  EXPECT_EQ(seedWindows(16000), (QVector<SampleRange>{{0, 16000}}));
  EXPECT_EQ(seedWindows(500000), (QVector<SampleRange>{{0, 480000}, {480000, 500000}}));
  EXPECT_EQ(seedWindows(75 * 16000).size(), 3);
}

}  // namespace
}  // namespace brevio
