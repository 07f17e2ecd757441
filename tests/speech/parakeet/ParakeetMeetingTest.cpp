#include "ParakeetFixture.h"

#include "speech/parakeet/ParakeetMeeting.h"

using namespace brevio;
using namespace brevio::test;

namespace {

ParakeetTokenTiming token(const char* text, double start, double end, int id = 0) {
  return ParakeetTokenTiming{QString::fromUtf8(text), id, start, end, 0.9f};
}

ParakeetWord word(const char* text, double start, double end) { return {QString::fromUtf8(text), start, end}; }

QStringList texts(const QVector<RecognizedSegment>& segments) {
  QStringList out;
  for (const RecognizedSegment& segment : segments) out << segment.text;
  return out;
}

class ParakeetMeetingPass : public ParakeetFixture {};

TEST(ParakeetWords, TokensMergeIntoWordsWithTheirSpans) {
  const QVector<ParakeetTokenTiming> tokens{token("▁Hel", 0.0, 0.2), token("lo", 0.2, 0.4), token("▁there", 0.5, 0.8),
                                            token(".", 0.8, 0.9), token("▁", 1.0, 1.0), token("▁ok", 1.2, 1.4)};
  EXPECT_EQ(ParakeetMeeting::words(tokens),
            (QVector<ParakeetWord>{word("Hello", 0.0, 0.4), word("there.", 0.5, 0.9), word("ok", 1.2, 1.4)}));
}

TEST(ParakeetWords, SegmentsBreakAtPausesSentenceEndsAndThirtySeconds) {
  struct Case {
    const char* name;
    QVector<ParakeetWord> words;
    QStringList expected;
  };
  QVector<ParakeetWord> run;
  for (int i = 0; i < 31; ++i) run << word("la", i, i + 0.9);  // 31 s without a pause
  // The word ending at 30.9 s is the first past thirty seconds.
  QStringList runExpected{QStringList(30, QStringLiteral("la")).join(u' '), QStringLiteral("la")};
  const QVector<Case> cases{
      {"sentence end", {word("Done.", 0, 0.5), word("Next", 0.5, 0.9)}, {"Done.", "Next"}},
      {"question", {word("Why?", 0, 0.5), word("Because", 0.6, 0.9)}, {"Why?", "Because"}},
      {"short pause", {word("one", 0, 0.5), word("two", 1.0, 1.4)}, {"one two"}},
      {"long pause", {word("one", 0, 1.0), word("two", 1.8, 2.0)}, {"one", "two"}},
      {"thirty seconds", run, runExpected},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(ParakeetMeeting::segments(c.words, 0)), c.expected) << c.name;
}

TEST(ParakeetWords, OffsetShiftsEveryTimeAndIdsStartAtZero) {
  const auto segments =
      ParakeetMeeting::segments({word("First.", 1.0, 1.5), word("Second", 2.0, 2.5), word("part", 2.6, 3.0)}, 12.5);
  ASSERT_EQ(segments.size(), 2);
  EXPECT_EQ(segments[0].id, 0);
  EXPECT_EQ(segments[1].id, 1);
  EXPECT_DOUBLE_EQ(segments[0].start, 13.5);
  EXPECT_DOUBLE_EQ(segments[1].end, 15.5);
  ASSERT_EQ(segments[1].words.size(), 2);
  EXPECT_EQ(segments[1].words[0].word, QStringLiteral(" Second"));
  EXPECT_DOUBLE_EQ(segments[1].words[1].start, 15.1);
  EXPECT_FLOAT_EQ(segments[1].words[1].probability, 1.0f);
  // Two hours into a meeting the times keep their tenths as they are (a
  // float holds 7200.4 as 7200.39990).
  const auto late = ParakeetMeeting::segments({word("Late.", 0.3, 0.7)}, 7200.1);
  ASSERT_EQ(late.size(), 1);
  ASSERT_EQ(late[0].words.size(), 1);
  EXPECT_DOUBLE_EQ(late[0].start, 7200.4);
  EXPECT_DOUBLE_EQ(late[0].end, 7200.8);
  EXPECT_DOUBLE_EQ(late[0].words[0].start, 7200.4);
  EXPECT_DOUBLE_EQ(late[0].words[0].end, 7200.8);
}

TEST(ParakeetWords, ResultsFromTokensOrFromTextAlone) {
  LogCapture log;
  ParakeetResult timed{QStringLiteral("ignored"), 3, QVector<ParakeetTokenTiming>{token("▁Hi.", 0, 0.4), token("▁Yes", 0.5, 0.8)}};
  auto results = ParakeetMeeting::results(timed);
  ASSERT_EQ(results.size(), 1);
  EXPECT_EQ(results[0].text, QStringLiteral("Hi. Yes"));
  EXPECT_EQ(results[0].language, QStringLiteral("auto"));
  EXPECT_EQ(results[0].segments.size(), 2);

  results = ParakeetMeeting::results({QStringLiteral("  whole text \n"), 7.25, std::nullopt});
  ASSERT_EQ(results.size(), 1);
  ASSERT_EQ(results[0].segments.size(), 1);
  EXPECT_EQ(results[0].segments[0].text, QStringLiteral("whole text"));
  EXPECT_DOUBLE_EQ(results[0].segments[0].end, 7.25);
  EXPECT_TRUE(results[0].segments[0].words.isEmpty());
  EXPECT_TRUE(log.contains(QStringLiteral("parakeet: result had text but no token timings — one whole-recording segment")));

  EXPECT_TRUE(ParakeetMeeting::results({QStringLiteral("   "), 2, QVector<ParakeetTokenTiming>{token("▁", 0, 0)}}).isEmpty());
}

TEST(ParakeetWords, UpdatesRetireTokensFromTheEndAndConfirmWhatCameBefore) {
  ParakeetMeeting::LiveState state;
  const auto piece = [](std::initializer_list<const char*> words) {
    QVector<ParakeetTokenTiming> tokens;
    for (const char* w : words) tokens << token(w, 0, 0);
    return tokens;
  };
  ParakeetMeeting::apply({piece({"▁a", "▁b"}), false, 0}, QString(), QStringLiteral("a b"), state);
  ParakeetMeeting::apply({piece({"▁c"}), true, 0}, QStringLiteral("a b"), QStringLiteral("c"), state);
  EXPECT_EQ(state.confirmedPieces, (QVector<ParakeetMeeting::Piece>{{piece({"▁a", "▁b"})}}));
  EXPECT_EQ(state.volatilePieces, (QVector<ParakeetMeeting::Piece>{{piece({"▁c"})}}));
  EXPECT_EQ(state.confirmed, QStringLiteral("a b"));
  // Three taken back: the one volatile token, then two from the confirmed end.
  ParakeetMeeting::apply({piece({"▁d"}), false, 3}, QString(), QStringLiteral("d"), state);
  EXPECT_TRUE(state.confirmedPieces.isEmpty());
  EXPECT_EQ(state.volatilePieces, (QVector<ParakeetMeeting::Piece>{{piece({"▁d"})}}));
}

TEST_F(ParakeetMeetingPass, BatchSkipsBuffersUnderThreeTenthsOfASecond) {
  backend.transcribeHandler = [](const QVector<float>&) {
    return ParakeetResult{QStringLiteral("hello"), 1, QVector<ParakeetTokenTiming>{token("▁hello", 0, 0.5)}};
  };
  auto models = std::make_shared<ParakeetModelSet>();
  auto tooShort = launch(ParakeetMeeting::transcribe(QVector<float>(4799), models));
  auto enough = launch(ParakeetMeeting::transcribe(QVector<float>(4800), models));
  settle();
  EXPECT_TRUE(tooShort->value->isEmpty());
  ASSERT_EQ(enough->value->size(), 1);
  EXPECT_EQ(enough->value->at(0).text, QStringLiteral("hello"));
  EXPECT_EQ(backend.transcriptions, (QVector<qsizetype>{4800}));
}

TEST_F(ParakeetMeetingPass, LiveRunStreamsChunksAndReportsEachUpdate) {
  LogCapture log;
  ScriptedParakeetBackend::StreamScript script;
  script.finishError = QStringLiteral("decoder wedged");
  script.steps = {{Milliseconds(100), {{token("▁good", 0, 0.3)}, false, 0}, QString(), QStringLiteral("good")},
                  {Milliseconds(200), {{token("▁morning", 0.4, 0.8)}, true, 0}, QStringLiteral("good"),
                   QStringLiteral("morning")}};
  backend.queueStream(script);
  AsyncStream<QVector<float>> audio;
  QVector<ParakeetMeeting::LiveState> updates;
  auto run = launch(ParakeetMeeting::live(std::make_shared<ParakeetModelSet>(), audio,
                                          ParakeetStreamConfig{}, [&](const auto& s) { updates << s; }));
  audio.yield(QVector<float>(1600));
  audio.yield({});
  audio.yield(QVector<float>(800));
  settle(Milliseconds(400));
  audio.finish();
  settle();
  ASSERT_TRUE(run->done);
  ASSERT_FALSE(run->error) << run->errorText().toStdString();
  EXPECT_EQ(backend.streamedChunks, (QVector<qsizetype>{1600, 800}));
  ASSERT_EQ(updates.size(), 2);
  EXPECT_EQ(updates[1].confirmed, QStringLiteral("good"));
  EXPECT_EQ(run->value->volatileText, QStringLiteral("morning"));
  EXPECT_EQ(run->value->confirmedPieces.size(), 1);
  EXPECT_EQ(backend.streamersCancelled, 1);
  EXPECT_TRUE(log.contains(QStringLiteral("parakeet live: finish failed: decoder wedged")));
}

TEST_F(ParakeetMeetingPass, LiveRunThatCannotStartFails) {
  ScriptedParakeetBackend::StreamScript script;
  script.startError = QStringLiteral("models did not load");
  backend.queueStream(script);
  AsyncStream<QVector<float>> audio;
  auto run = launch(ParakeetMeeting::live(std::make_shared<ParakeetModelSet>(), audio, ParakeetStreamConfig{}, {}));
  settle();
  EXPECT_EQ(run->errorText(), QStringLiteral("models did not load"));
}

}  // namespace
