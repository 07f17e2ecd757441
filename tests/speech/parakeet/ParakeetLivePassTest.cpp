#include "speech/whisper/EngineFixture.h"

#include "platform/speech/ScriptedParakeetBackend.h"
#include "speech/parakeet/ParakeetLivePass.h"
#include "speech/whisper/WhisperErrors.h"

namespace brevio {
namespace {

using test::launch;

QCoro::Task<int> readAll(AsyncStream<TranscriptUpdate> stream, std::shared_ptr<QVector<TranscriptUpdate>> seen) {
  int count = 0;
  while (auto update = co_await stream.next()) {
    seen->push_back(*update);
    ++count;
  }
  co_return count;
}

QVector<ParakeetTokenTiming> tokens(std::initializer_list<const char*> words, double from) {
  QVector<ParakeetTokenTiming> out;
  for (const char* word : words) {
    out << ParakeetTokenTiming{QStringLiteral("▁") + QString::fromUtf8(word), 0, from, from + 0.4, 0.9f};
    from += 0.5;
  }
  return out;
}

// A Parakeet meeting on the meeting engine: the scripted backend stands in
// for the recognizer, a fake capture for the audio.
class ParakeetLive : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    setParakeetBackend(&backend);
    auto& hooks = whisperEngineHooks();
    hooks.loadParakeet = []() -> QCoro::Task<std::shared_ptr<ParakeetModels>> {
      co_return std::make_shared<ParakeetModelSet>();
    };
    hooks.parakeetLive = &ParakeetLivePass::start;
  }
  void TearDown() override {
    EngineFixture::TearDown();
    setParakeetBackend(nullptr);
  }

  std::shared_ptr<test::FakeCaptureProcessor> begin(qsizetype preRollSamples) {
    auto prepared = launch(engine->prepare(MeetingEngine::parakeet));
    settle();
    EXPECT_TRUE(prepared->done && !prepared->error) << prepared->errorText().toStdString();
    prepareProcessor = [preRollSamples](test::FakeCaptureProcessor& processor) {
      processor.preRollMix = QVector<float>(preRollSamples, 0.1f);
    };
    auto started = launch(engine->beginCapture(nullptr, true, std::nullopt, MeetingEngine::parakeet, {}, [](float) {}));
    settle();
    EXPECT_TRUE(started->done && !started->error) << started->errorText().toStdString();
    auto processor = processors.back();
    reader = launch(readAll(engine->startLive(), seen));
    return processor;
  }

  TranscriptUpdate last() const { return seen->isEmpty() ? TranscriptUpdate{} : seen->back(); }

  ScriptedParakeetBackend backend;
  std::shared_ptr<QVector<TranscriptUpdate>> seen = std::make_shared<QVector<TranscriptUpdate>>();
  std::shared_ptr<test::Outcome<int>> reader;
};

TEST_F(ParakeetLive, RefusesWithoutParakeetModels) {
  whisperEngineHooks().loadParakeet = {};
  auto started = launch(engine->beginCapture(nullptr, true, std::nullopt, MeetingEngine::parakeet, {}, [](float) {}));
  settle();
  try {
    engine->startLive();
    FAIL() << "startLive should refuse";
  } catch (const WhisperError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Transcription engine not loaded."));
    EXPECT_EQ(error.code(), 1);
  }
}

TEST_F(ParakeetLive, PreRollSeedsTheTranscriptAndNewTextFollowsAsAParagraph) {
  LogCapture log;
  backend.transcribeHandler = [](const QVector<float>&) {
    return ParakeetResult{QStringLiteral("hello there"), 20, tokens({"hello", "there"}, 0)};
  };
  ScriptedParakeetBackend::StreamScript script;
  script.steps = {{Milliseconds(500), {tokens({"Good", "morning."}, 1), true, 0}, QStringLiteral("Good morning."), {}},
                  {Milliseconds(600), {tokens({"Next"}, 3), false, 0}, QStringLiteral("Good morning."),
                   QStringLiteral("Next")}};
  backend.queueStream(script);
  backend.queueTranscription(ScriptedParakeetBackend::Outcome::ok(Milliseconds(300)));
  auto processor = begin(20 * 16000);
  processor->source->append(QVector<float>(8000, 0.2f));
  settle(Milliseconds(1500));

  ASSERT_TRUE(std::any_of(seen->begin(), seen->end(), [](const TranscriptUpdate& u) { return u.seedingPreRoll; }));
  const auto seeded = std::find_if(seen->begin(), seen->end(), [](const TranscriptUpdate& u) {
    return !u.seedingPreRoll && u.confirmed == QStringLiteral("hello there");
  });
  ASSERT_NE(seeded, seen->end());
  EXPECT_EQ(seeded->seedPrefixLength, 11);
  ASSERT_EQ(seeded->confirmedLines.size(), 1);
  EXPECT_FALSE(seeded->confirmedLines[0].speaker.has_value());
  EXPECT_TRUE(log.contains(QStringLiteral("Pre-roll seed (parakeet): 20 s → 11 chars")));

  EXPECT_EQ(last().confirmed, QStringLiteral("hello there\n\nGood morning."));
  EXPECT_EQ(last().volatileText, QStringLiteral("Next"));
  EXPECT_EQ(last().seedPrefixLength, 11);
  EXPECT_FALSE(last().confirmedLines.isEmpty());
  EXPECT_EQ(backend.streamConfigs.size(), 1);
  EXPECT_DOUBLE_EQ(backend.streamConfigs[0].minContextForConfirmation, 10.0);
  EXPECT_EQ(backend.streamedChunks, (QVector<qsizetype>{8000}));
  EXPECT_EQ(processor->preRollMixSize(), 0);  // used once
}

// Tokens as the tokenizer spells them, "▁" opening a word, 0.1 s each.
QVector<ParakeetTokenTiming> spelled(std::initializer_list<const char*> pieces, double from) {
  QVector<ParakeetTokenTiming> out;
  for (const char* piece : pieces) {
    out << ParakeetTokenTiming{QString::fromUtf8(piece), 0, from, from + 0.1, 0.9f};
    from += 0.1;
  }
  return out;
}

QString textOf(const QVector<LiveSpeakerLine>& lines) {
  QStringList texts;
  for (const LiveSpeakerLine& line : lines) texts << line.text;
  return texts.join(u' ');
}

struct SplitWordsCase {
  const char* name;
  bool lastConfirms;  // the last update confirms what came before it
  const char* confirmedLines;
  const char* volatileLines;
};

class ParakeetLiveWords : public ParakeetLive, public testing::WithParamInterface<SplitWordsCase> {};

// A word the recognizer hands over in two updates ("Frida", "y?") reads whole
// in the live lines, punctuation against its word, and stays whole once
// confirmed; a word still being finished by the volatile tokens is read
// whole on the confirmed side.
TEST_P(ParakeetLiveWords, LinesAreMadeOfWholeWords) {
  const SplitWordsCase& c = GetParam();
  ScriptedParakeetBackend::StreamScript script;
  script.steps = {{Milliseconds(100), {spelled({"\u2581before", "\u2581Frida"}, 0), false, 0}, {}, {}},
                  {Milliseconds(200), {spelled({"y", "?"}, 0.2), false, 0}, {}, {}},
                  {Milliseconds(300), {spelled({"\u2581to", "\u2581the", "\u2581te"}, 0.4), true, 0}, {}, {}},
                  {Milliseconds(400), {spelled({"am", "."}, 0.7), c.lastConfirms, 0}, {}, {}}};
  backend.queueStream(script);
  begin(0);
  settle(Milliseconds(1000));
  EXPECT_EQ(textOf(last().confirmedLines).toStdString(), c.confirmedLines);
  EXPECT_EQ(textOf(last().volatileLines).toStdString(), c.volatileLines);
}

INSTANTIATE_TEST_SUITE_P(
    Updates, ParakeetLiveWords,
    testing::Values(SplitWordsCase{"volatile", false, "before Friday?", "to the team."},
                    SplitWordsCase{"confirmed", true, "before Friday? to the team.", ""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ParakeetLive, ShortPreRollIsNoSeed) {
  backend.queueStream({});
  begin(8000);
  settle(Milliseconds(500));
  EXPECT_TRUE(backend.transcriptions.isEmpty());
  EXPECT_TRUE(std::none_of(seen->begin(), seen->end(), [](const TranscriptUpdate& u) { return u.seedingPreRoll; }));
}

TEST_F(ParakeetLive, StopEndsTheRunWithOneLastUpdate) {
  ScriptedParakeetBackend::StreamScript script;
  script.steps = {{Milliseconds(100), {tokens({"Kept."}, 0), true, 0}, QStringLiteral("Kept."), {}}};
  backend.queueStream(script);
  begin(0);
  settle(Milliseconds(500));
  EXPECT_FALSE(reader->done);
  auto stopped = launch(engine->stop());
  settle(Milliseconds(6000));
  ASSERT_TRUE(reader->done);
  EXPECT_EQ(last().confirmed, QStringLiteral("Kept."));
  EXPECT_EQ(backend.streamersFinished, 1);
  EXPECT_EQ(backend.streamersCancelled, 1);
}

TEST_F(ParakeetLive, FailingRunEndsTheStreamWithItsReason) {
  ScriptedParakeetBackend::StreamScript script;
  script.startError = QStringLiteral("The Parakeet stream could not start.");
  backend.queueStream(script);
  begin(0);
  settle(Milliseconds(500));
  ASSERT_TRUE(reader->done);
  EXPECT_EQ(last().failure, QStringLiteral("The Parakeet stream could not start."));
  EXPECT_TRUE(last().volatileText.isEmpty());
}

}  // namespace
}  // namespace brevio
