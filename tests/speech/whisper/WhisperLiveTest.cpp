#include "EngineFixture.h"
#include "platform/core/FeatureSwitch.h"
#include "speech/whisper/LiveTextContinuity.h"
#include "speech/whisper/WhisperErrors.h"

namespace brevio {
namespace {

using namespace std::chrono_literals;
using test::EngineFixture;
using test::launch;
using test::streamingState;

// Reads every update the stream hands out until it ends.
QCoro::Task<int> readAll(AsyncStream<TranscriptUpdate> stream, std::shared_ptr<QVector<TranscriptUpdate>> seen) {
  int count = 0;
  while (auto update = co_await stream.next()) {
    seen->push_back(*update);
    ++count;
  }
  co_return count;
}

class LiveStream : public EngineFixture {
 protected:
  std::shared_ptr<QVector<TranscriptUpdate>> seen = std::make_shared<QVector<TranscriptUpdate>>();

  AsyncStream<TranscriptUpdate> begin() {
    loadBase();
    startCapture();
    auto stream = engine->startLive();
    reader = launch(readAll(stream, seen));
    return stream;
  }

  TranscriptUpdate last() const { return seen->isEmpty() ? TranscriptUpdate{} : seen->back(); }

  std::shared_ptr<test::Outcome<int>> reader;
};

TEST_F(LiveStream, RefusesWithoutALoadedPipeline) {
  try {
    engine->startLive();
    FAIL() << "startLive should refuse";
  } catch (const WhisperError& error) {
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.message(), QStringLiteral("Transcription engine not loaded."));
  }
  recognizer.withTokenizer = false;
  loadBase();
  EXPECT_THROW(engine->startLive(), WhisperError);
}

TEST_F(LiveStream, WindowsFoldIntoParagraphsAndTheVolatileTailLosesItsOverlap) {
  recognizer.queueStream({std::nullopt, {{1000ms, streamingState({" alpha beta"}, {})}}});
  recognizer.queueStream({std::nullopt, {{1000ms, streamingState({" gamma"}, {" gamma delta"})}}});
  recognizer.queueStream({});
  begin();
  settle(2000ms);
  EXPECT_EQ(last().confirmed, QStringLiteral("alpha beta"));
  settle(12000ms);  // first window rolls over
  settle(2000ms);
  EXPECT_EQ(last().confirmed, QStringLiteral("alpha beta\n\ngamma"));
  EXPECT_EQ(last().volatileText, QStringLiteral("gamma delta"));
  settle(12000ms);
  EXPECT_EQ(recognizer.streamersStarted, 3);
  EXPECT_EQ(recognizer.streamersStopped, 2);
  auto stopped = launch(engine->stop());
  settle();
  ASSERT_TRUE(reader->done);
  // The carried text kept "delta" only from the volatile tail of window two.
  EXPECT_TRUE(last().confirmed.startsWith(QStringLiteral("alpha beta\n\ngamma")));
  // Without speaker memory the capture's other side reads "Others"; the
  // lines hold the same words as the text.
  ASSERT_FALSE(last().confirmedLines.isEmpty());
  for (const LiveSpeakerLine& line : last().confirmedLines) EXPECT_EQ(line.speaker, QStringLiteral("Others"));
  EXPECT_EQ(linesText(last().confirmedLines), QString(last().confirmed).replace(QStringLiteral("\n\n"), QStringLiteral(" ")));
  EXPECT_TRUE(last().volatileLines.isEmpty());
}

// A window starts hearing where the one before it stopped: at the end of
// the last segment it showed, or, when it showed none, as far as it had
// heard. Nothing said while one window stops and the next starts is lost.
TEST_F(LiveStream, EachWindowStartsWhereTheOneBeforeStoppedHearing) {
  StreamingState shown = streamingState({" alpha beta"}, {" gamma"});  // segments end at 1 s and 2 s
  shown.unconfirmedSegments.last().end = 2.5;
  shown.heardUntil = 4 * 16000;
  StreamingState silent;
  silent.heardUntil = 30 * 16000;
  recognizer.queueStream({std::nullopt, {{1000ms, shown}}});
  recognizer.queueStream({std::nullopt, {{1000ms, silent}}});
  recognizer.queueStream({});
  begin();
  settle(2000ms);
  settle(12000ms);
  settle(12000ms);
  settle(2000ms);
  ASSERT_EQ(recognizer.streamParameters.size(), 3);
  EXPECT_FALSE(recognizer.streamParameters[0].startSample.has_value());
  EXPECT_EQ(recognizer.streamParameters[1].startSample, 40000);
  EXPECT_EQ(recognizer.streamParameters[2].startSample, 30 * 16000);
  launch(engine->stop());
  settle();
}

TEST_F(LiveStream, WithLiveSpeakersOffNoLinesAreBuilt) {
  setFeatureSwitchEntry(featureSwitchKey(FeatureSwitch::LiveSpeakers), false);
  recognizer.queueStream({std::nullopt, {{1000ms, streamingState({" alpha beta"}, {" gamma"})}}});
  begin();
  settle(2000ms);
  clearFeatureSwitchEntries();
  EXPECT_EQ(last().confirmed, QStringLiteral("alpha beta"));
  EXPECT_EQ(last().volatileText, QStringLiteral("gamma"));
  EXPECT_TRUE(last().confirmedLines.isEmpty());
  EXPECT_TRUE(last().volatileLines.isEmpty());
}

TEST_F(LiveStream, VolatileTailIsCarriedWithoutTheWordsAlreadyConfirmed) {
  recognizer.queueStream({std::nullopt, {{500ms, streamingState({" alpha beta gamma"}, {" beta gamma delta"})}}});
  recognizer.queueStream({std::nullopt, {{500ms, streamingState({" epsilon"}, {})}}});
  begin();
  settle(13000ms);
  EXPECT_EQ(last().confirmed, QStringLiteral("alpha beta gamma\n\ndelta\n\nepsilon"));
}

TEST_F(LiveStream, WindowsLastTwelveSecondsUntilTheLanguageIsPinnedThenNinety) {
  recognizer.languageHandler = [](const QVector<float>&) {
    return LanguageDetection{QStringLiteral("en"), {{QStringLiteral("en"), -0.1f}}};
  };
  recognizer.queueStream({std::nullopt, {{500ms, streamingState({" we should ship the beta on friday"}, {})}}});
  auto stream = begin();
  processors.back()->recorded.mix = trackInMemory(QVector<float>(16000 * 10, 0.2f));
  settle(11500ms);
  EXPECT_EQ(recognizer.streamersStarted, 1);
  settle(1000ms);
  EXPECT_EQ(recognizer.streamersStarted, 2);
  EXPECT_EQ(engine->pinnedLanguage(), QStringLiteral("en"));
  ASSERT_FALSE(recognizer.transcriptions.isEmpty() && recognizer.languageDetections.isEmpty());
  settle(80000ms);
  EXPECT_EQ(recognizer.streamersStarted, 2);  // the pinned window runs 90 s
  settle(11000ms);
  EXPECT_EQ(recognizer.streamersStarted, 3);
}

TEST_F(LiveStream, OnlyRealSpeechInTheVolatileTextPinsTheLanguage) {
  recognizer.languageHandler = [](const QVector<float>&) {
    return LanguageDetection{QStringLiteral("de"), {{QStringLiteral("de"), -0.1f}}};
  };
  recognizer.queueStream({std::nullopt, {{500ms, streamingState({}, {" hello"})}}});
  recognizer.queueStream({std::nullopt, {{500ms, streamingState({}, {" thanks for watching this video everyone"})}}});
  recognizer.queueStream({std::nullopt, {{500ms, streamingState({}, {" we should ship the beta on friday"})}}});
  begin();
  processors.back()->recorded.mix = trackInMemory(QVector<float>(16000 * 40, 0.2f));
  settle(12500ms);
  EXPECT_TRUE(recognizer.languageDetections.isEmpty());
  settle(12000ms);
  EXPECT_TRUE(recognizer.languageDetections.isEmpty());
  settle(12000ms);
  ASSERT_EQ(recognizer.languageDetections.size(), 1);
  EXPECT_EQ(recognizer.languageDetections[0], 480000);  // the last 30 s of the mix
  EXPECT_EQ(engine->pinnedLanguage(), QStringLiteral("de"));
}

TEST_F(LiveStream, StartFailureIsReportedAndStaysWhileLaterWindowsRun) {
  recognizer.queueStream({QStringLiteral("The recognizer could not start."), {}});
  recognizer.queueStream({std::nullopt, {{500ms, streamingState({" later words"}, {})}}});
  begin();
  processors.back()->onLevel(0.7f);
  settle(1000ms);
  ASSERT_TRUE(last().failure);
  EXPECT_EQ(*last().failure, QStringLiteral("The recognizer could not start."));
  EXPECT_EQ(last().level, 0.0f);
  EXPECT_TRUE(last().volatileText.isEmpty());
  settle(13000ms);
  EXPECT_EQ(last().confirmed, QStringLiteral("later words"));
  EXPECT_EQ(last().failure, QStringLiteral("The recognizer could not start."));
}

TEST_F(LiveStream, NonSpeechSegmentsNeverReachTheTranscript) {
  recognizer.queueStream({std::nullopt, {{500ms, streamingState({" [MUSIC]", " real words here"}, {" (applause)"})}}});
  begin();
  settle(1000ms);
  EXPECT_EQ(last().confirmed, QStringLiteral("real words here"));
  EXPECT_TRUE(last().volatileText.isEmpty());
}

TEST_F(LiveStream, ASlowReaderSeesOnlyTheNewestUpdate) {
  recognizer.queueStream({std::nullopt,
                          {{500ms, streamingState({" one"}, {})},
                           {600ms, streamingState({" one two"}, {})},
                           {700ms, streamingState({" one two three"}, {})}}});
  loadBase();
  startCapture();
  auto stream = engine->startLive();
  settle(1000ms);  // nobody reads meanwhile
  auto next = launch(stream.next());
  test::pump();
  ASSERT_TRUE(next->done);
  ASSERT_TRUE(next->value->has_value());
  EXPECT_EQ((*next->value)->confirmed, QStringLiteral("one two three"));
  auto after = launch(stream.next());
  test::pump();
  EXPECT_FALSE(after->done);
}

TEST_F(LiveStream, LevelsAreYieldedWithTheTranscript) {
  begin();
  settle();
  processors.back()->onLevel(0.42f);
  test::pump();
  EXPECT_FLOAT_EQ(last().level, 0.42f);
}

TEST_F(LiveStream, SeedLengthCountsCharactersAsReadersDo) {
  prepareProcessor = [](test::FakeCaptureProcessor& processor) {
    processor.preRollMix = QVector<float>(16000 * 5, 0.2f);
  };
  recognizer.transcribeHandler = [](const QVector<float>&, const DecodingOptions&) {
    return QVector<TranscriptionResult>{test::resultOf({" caf\u00e9 \U0001F44B ok"})};
  };
  recognizer.queueStream({std::nullopt, {{500ms, streamingState({" live"}, {})}}});
  recognizer.queueTranscription(ScriptedRecognizer::Outcome::ok(100ms));
  begin();
  settle(1000ms);
  const QString seed = QStringLiteral("caf\u00e9 \U0001F44B ok");
  ASSERT_TRUE(last().confirmed.startsWith(seed));
  EXPECT_EQ(last().seedPrefixLength, 9);  // ten UTF-16 units
  EXPECT_EQ(seed.size(), 10);
}

TEST_F(LiveStream, PreRollSeedOpensTheTranscript) {
  prepareProcessor = [](test::FakeCaptureProcessor& processor) {
    processor.preRollMix = QVector<float>(16000 * 75, 0.2f);
  };
  int chunk = 0;
  recognizer.transcribeHandler = [&chunk](const QVector<float>& samples, const DecodingOptions&) {
    ++chunk;
    return QVector<TranscriptionResult>{
        test::resultOf({chunk == 1 ? " we should ship" : chunk == 2 ? " [MUSIC]" : " the beta on friday"})};
    Q_UNUSED(samples);
  };
  recognizer.languageHandler = [](const QVector<float>&) {
    return LanguageDetection{QStringLiteral("en"), {{QStringLiteral("en"), -0.2f}}};
  };
  recognizer.queueStream({std::nullopt, {{500ms, streamingState({" live words"}, {})}}});
  for (int i = 0; i < 3; ++i) recognizer.queueTranscription(ScriptedRecognizer::Outcome::ok(1000ms));
  begin();
  settle(500ms);
  ASSERT_FALSE(seen->isEmpty());
  EXPECT_TRUE(last().seedingPreRoll);
  EXPECT_TRUE(last().confirmed.isEmpty());
  settle(1000ms);
  EXPECT_EQ(last().confirmed, QStringLiteral("we should ship"));
  EXPECT_EQ(last().seedPrefixLength, 14);
  EXPECT_EQ(last().confirmedLines,
            (QVector<LiveSpeakerLine>{{std::nullopt, QStringLiteral("we should ship"), std::nullopt, false, std::nullopt}}));
  settle(2000ms);
  ASSERT_EQ(recognizer.transcriptions.size(), 3);
  EXPECT_EQ(recognizer.transcriptions[0].samples.size(), 480000);
  EXPECT_EQ(recognizer.transcriptions[1].samples.size(), 480000);
  EXPECT_EQ(recognizer.transcriptions[2].samples.size(), 240000);
  EXPECT_EQ(recognizer.transcriptions[0].options.language, QStringLiteral("en"));
  EXPECT_FALSE(recognizer.transcriptions[0].options.detectLanguage);
  EXPECT_EQ(engine->pinnedLanguage(), QStringLiteral("en"));
  settle(1000ms);
  EXPECT_EQ(last().confirmed, QStringLiteral("we should ship the beta on friday\n\nlive words"));
  EXPECT_EQ(last().seedPrefixLength, QStringLiteral("we should ship the beta on friday").size());
  EXPECT_FALSE(last().seedingPreRoll);
  EXPECT_EQ(processors.back()->preRollMixSize(), 0);
}

TEST_F(LiveStream, ShortPreRollIsNotSeeded) {
  prepareProcessor = [](test::FakeCaptureProcessor& processor) { processor.preRollMix = QVector<float>(14400, 0.2f); };
  begin();
  settle(1000ms);
  EXPECT_TRUE(recognizer.transcriptions.isEmpty());
  for (const TranscriptUpdate& update : *seen) EXPECT_FALSE(update.seedingPreRoll);
}

TEST_F(LiveStream, StopEndsTheStreamAndStopsTheWindow) {
  recognizer.queueStream({std::nullopt, {{500ms, streamingState({" hello there"}, {})}}});
  begin();
  settle(1000ms);
  EXPECT_TRUE(engine->hasStreamer());
  auto stopped = launch(engine->stop());
  settle();
  ASSERT_TRUE(stopped->done);
  EXPECT_TRUE(reader->done);
  EXPECT_FALSE(engine->hasStreamer());
  EXPECT_EQ(recognizer.streamersRunning, 0);
  EXPECT_FALSE(engine->liveOwnsPipe());
}

}  // namespace
}  // namespace brevio
