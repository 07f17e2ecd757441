#include "speech/speakers/DiarizationEngine.h"

#include "platform/core/AppPaths.h"
#include "platform/core/Log.h"
#include "speech/whisper/SpeechTestSupport.h"
#include "support/PumpUntil.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

using test::launch;

constexpr int kRate = 16000;

template <typename T>
void waitFor(const std::shared_ptr<test::Outcome<T>>& outcome) {
  test::pumpUntil([&] { return outcome->done; }, 20000);
  ASSERT_TRUE(outcome->done);
}

// A voice-like buzz: harmonics of 150 Hz with a slow wobble, at `level` RMS.
void addVoice(QVector<float>& track, double from, double to, float level) {
  for (qsizetype i = qsizetype(from * kRate); i < qsizetype(to * kRate) && i < track.size(); ++i) {
    const double t = double(i) / kRate;
    double v = 0;
    for (int h = 1; h <= 8; ++h) v += std::sin(2 * M_PI * 150 * h * t * (1 + 0.02 * std::sin(6 * t))) / h;
    track[i] += float(v * level / 0.9);
  }
}

RecognizedWord word(const char* text, double start, double end) { return {QString::fromUtf8(text), start, end, 1}; }

TranscriptionResult resultOf(QVector<RecognizedWord> words) {
  RecognizedSegment segment;
  segment.start = words.first().start;
  segment.end = words.last().end;
  for (const auto& w : words) segment.text += w.word;
  segment.words = words;
  TranscriptionResult result;
  result.segments = {segment};
  result.text = segment.text;
  return result;
}

class ScriptedDiarizer final : public SpeakerDiarizer {
 public:
  explicit ScriptedDiarizer(DiarizationOutcome outcome) : m_outcome(std::move(outcome)) {}
  DiarizationOutcome diarize(std::span<const float>, const DiarizationRequest&) const override { return m_outcome; }

 private:
  DiarizationOutcome m_outcome;
};

struct Factory {
  std::shared_ptr<int> calls = std::make_shared<int>(0);
  std::shared_ptr<int> failures = std::make_shared<int>(0);  // the first N builds fail
  DiarizationOutcome outcome;

  DiarizationEngine::EngineFactory make() const {
    return [calls = calls, failures = failures, outcome = outcome](SpeakerEngineConfig) -> QCoro::Task<std::shared_ptr<SpeakerDiarizer>> {
      ++*calls;
      if (*failures > 0) {
        --*failures;
        throw std::runtime_error("models are damaged");
      }
      co_return std::make_shared<ScriptedDiarizer>(outcome);
    };
  }
};

DiarizationOutcome oneRemoteSpeaker(float from, float to) {
  DiarizationOutcome outcome;
  outcome.speakerCount = 1;
  outcome.turns = {{0, from, to}};
  outcome.centroids = {{1, 0}};
  return outcome;
}

TEST(DiarizationEngine, MicrophoneWordsAreYouAndSystemWordsTheRemoteSpeaker) {
  QVector<float> mic(8 * kRate), system(8 * kRate), mix(8 * kRate);
  addVoice(mic, 1.0, 2.0, 0.1f);
  addVoice(system, 3.0, 6.0, 0.1f);
  for (qsizetype i = 0; i < mix.size(); ++i) mix[i] = mic[i] + system[i];
  Factory factory;
  factory.outcome = oneRemoteSpeaker(3.0f, 6.0f);
  DiarizationEngine engine(factory.make());
  const QVector<TranscriptionResult> results = {
      resultOf({word(" Hello", 1.1, 1.5), word(" there", 1.5, 1.9)}),
      resultOf({word(" Good", 3.1, 3.6), word(" morning", 3.6, 4.2), word(" everyone", 4.3, 5.0)})};
  auto out = launch(engine.attribute(results, mix, mic, system, false));
  waitFor(out);
  ASSERT_FALSE(out->failed()) << out->errorText().toStdString();
  // Word times are single precision, as the recognizer's are.
  const QList<AttributedLine> expected = {{"You", "Hello there", double(1.1f), double(1.9f)},
                                          {"Speaker 1", "Good morning everyone", double(3.1f), 5.0}};
  EXPECT_EQ(out->value->lines, expected);
  EXPECT_EQ(out->value->remoteSpeakers, 1);
}

TEST(DiarizationEngine, RecordingUnderOneSecondLoadsNothing) {
  Factory factory;
  DiarizationEngine engine(factory.make());
  auto out = launch(engine.attribute({resultOf({word(" hi", 0, 0.5)})}, QVector<float>(kRate - 1),
                                     QVector<float>(kRate - 1), std::nullopt, false));
  waitFor(out);
  EXPECT_TRUE(out->value->lines.isEmpty());
  EXPECT_EQ(out->value->remoteSpeakers, 0);
  EXPECT_EQ(*factory.calls, 0);
}

TEST(DiarizationEngine, LockstepBreaksAreLoggedAndTolerated) {
  QVector<float> mix(2 * kRate), mic(2 * kRate - 5);
  Factory factory;
  DiarizationEngine engine(factory.make());
  LogCapture log;
  auto out = launch(engine.attribute({}, mix, mic, QVector<float>{}, false));
  waitFor(out);
  EXPECT_FALSE(out->failed());
  EXPECT_TRUE(log.contains(QStringLiteral("Track lockstep broken: mix 32000 vs mic 31995 samples")));
  EXPECT_TRUE(log.contains(QStringLiteral("Track lockstep broken: mix 32000 vs system 0 samples")));
}

// Without system audio the residual mix − mic is silent, so the whole mix is
// diarized; a single voice heard on the microphone is the user's own.
TEST(DiarizationEngine, MicOnlyRecordingIsTheUserUnlessImported) {
  QVector<float> mic(6 * kRate);
  addVoice(mic, 0.5, 5.0, 0.1f);
  const QVector<TranscriptionResult> results = {
      resultOf({word(" We", 0.6, 0.9), word(" ship", 0.9, 1.3), word(" today", 1.35, 2.0)})};
  struct Case {
    bool imported;
    QString label;
    int remote;
  };
  for (const Case& c : {Case{false, "You", 0}, Case{true, "Speaker 1", 1}}) {
    Factory factory;
    factory.outcome = oneRemoteSpeaker(0.5f, 5.0f);
    DiarizationEngine engine(factory.make());
    auto out = launch(engine.attribute(results, mic, mic, std::nullopt, c.imported));
    waitFor(out);
    ASSERT_FALSE(out->failed()) << out->errorText().toStdString();
    const QList<AttributedLine> expected = {{c.label, "We ship today", double(0.6f), 2.0}};
    EXPECT_EQ(out->value->lines, expected) << c.imported;
    EXPECT_EQ(out->value->remoteSpeakers, c.remote);
  }
}

// The other side spoke too briefly for its track to be diarized on its own,
// so the whole mix was, into two clusters: the note read "Speaker 1" for the
// user and "Speaker 2" for the other side, with remote_speakers 1. Speech
// louder on the microphone than on the system audio is the user's whatever
// its cluster, and the remote count is that of the speakers listed.
TEST(DiarizationEngine, ShortRemoteSpeechStillLeavesTheMicrophoneToYou) {
  QVector<float> mic(60 * kRate), system(60 * kRate), mix(60 * kRate);
  addVoice(mic, 1.0, 20.0, 0.1f);
  addVoice(mic, 25.0, 30.0, 0.1f);
  addVoice(system, 21.0, 24.0, 0.1f);
  addVoice(mic, 21.0, 24.0, 0.01f);  // the loudspeaker's echo in the microphone
  for (qsizetype i = 0; i < mix.size(); ++i) mix[i] = mic[i] + system[i];
  DiarizationOutcome outcome;
  outcome.speakerCount = 2;
  outcome.turns = {{0, 1.0f, 20.0f}, {1, 21.0f, 24.0f}, {0, 25.0f, 30.0f}};
  outcome.centroids = {{1, 0}, {0, 1}};
  Factory factory;
  factory.outcome = outcome;
  DiarizationEngine engine(factory.make());
  const QVector<TranscriptionResult> results = {
      resultOf({word(" When", 1.1, 1.5), word(" is", 1.5, 1.9), word(" the", 1.9, 2.2), word(" launch", 2.2, 2.8)}),
      resultOf({word(" In", 21.1, 21.5), word(" May", 21.5, 22.0)}),
      resultOf({word(" Thank", 25.1, 25.5), word(" you", 25.5, 26.0)})};
  auto out = launch(engine.attribute(results, mix, mic, system, false));
  waitFor(out);
  ASSERT_FALSE(out->failed()) << out->errorText().toStdString();
  const QList<AttributedLine> expected = {{"You", "When is the launch", double(1.1f), double(2.8f)},
                                          {"Speaker 1", "In May", double(21.1f), 22.0},
                                          {"You", "Thank you", double(25.1f), 26.0}};
  EXPECT_EQ(out->value->lines, expected);
  EXPECT_EQ(out->value->remoteSpeakers, 1);
}

TEST(DiarizationEngineRemoteCount, CountsTheRemoteSpeakersListed) {
  struct Case {
    QStringList speakers;
    int remote;
  };
  for (const Case& c : {Case{{"You"}, 0}, Case{{"You", "Speaker 2", "You", "Speaker 2"}, 1},
                        Case{{"Speaker 1", "Speaker 2", "Ana"}, 3}, Case{{"You", "Speaker ?"}, 1},
                        Case{{"Speaker ?", "Speaker 1"}, 1}, Case{{}, 0}}) {
    QList<AttributedLine> lines;
    for (const QString& speaker : c.speakers) lines.append({speaker, QStringLiteral("words"), 0, 1});
    EXPECT_EQ(remoteSpeakersListed(lines), c.remote) << c.speakers.join(u',').toStdString();
  }
}

TEST(DiarizationEngine, ConcurrentLoadsShareOneBuild) {
  Factory factory;
  DiarizationEngine engine(factory.make());
  auto first = launch(engine.loadModel());
  auto second = launch(engine.loadModel());
  waitFor(first);
  waitFor(second);
  EXPECT_EQ(*factory.calls, 1);
  EXPECT_EQ(*first->value, *second->value);
  EXPECT_TRUE(engine.isLoaded());
  EXPECT_FALSE(engine.isLoading());
  auto third = launch(engine.loadModel());
  waitFor(third);
  EXPECT_EQ(*factory.calls, 1);
}

// Once loaded it stays loaded: every later meeting, one after another, gets
// the diarizer already built, with no second build.
TEST(DiarizationEngine, ALoadedDiarizerServesEveryLaterLoadWithoutBuildingAgain) {
  Factory factory;
  DiarizationEngine engine(factory.make());
  auto loaded = launch(engine.loadModel());
  waitFor(loaded);
  ASSERT_FALSE(loaded->failed()) << loaded->errorText().toStdString();
  for (int meeting = 0; meeting < 3; ++meeting) {
    auto later = launch(engine.loadModel());
    waitFor(later);
    ASSERT_FALSE(later->failed()) << later->errorText().toStdString();
    EXPECT_EQ(*later->value, *loaded->value) << "meeting " << meeting;
    EXPECT_TRUE(engine.isLoaded()) << "after meeting " << meeting;
  }
  EXPECT_EQ(*factory.calls, 1);
}

TEST(DiarizationEngine, LoadLadderRetriesThenClearsTheCache) {
  struct Case {
    int failures;
    int calls;
    bool loaded;
    bool cacheKept;
    int logLines;
  };
  for (const Case& c : {Case{1, 2, true, true, 1}, Case{2, 3, true, false, 2}, Case{3, 3, false, false, 2}}) {
    QDir().mkpath(DiarizationEngine::speakerCacheFolder() + QStringLiteral("models"));
    Factory factory;
    *factory.failures = c.failures;
    DiarizationEngine engine(factory.make());
    LogCapture log;
    auto out = launch(engine.loadModel());
    waitFor(out);
    EXPECT_EQ(*factory.calls, c.calls) << c.failures;
    EXPECT_EQ(engine.isLoaded(), c.loaded) << c.failures;
    EXPECT_EQ(out->failed(), !c.loaded);
    EXPECT_EQ(QDir(DiarizationEngine::speakerCacheFolder()).exists(), c.cacheKept) << c.failures;
    EXPECT_EQ(log.contains(QStringLiteral("Speaker model failed to load: models are damaged — retrying once")), true);
    EXPECT_EQ(log.contains(QStringLiteral("failed to load again: models are damaged — deleting the cache")),
              c.logLines == 2);
    EXPECT_FALSE(engine.isLoading());
  }
}

TEST(DiarizationEngine, FailedLoadLeavesNothingBehindAndTheNextCallStartsOver) {
  Factory factory;
  *factory.failures = 4;
  DiarizationEngine engine(factory.make());
  auto first = launch(engine.loadModel());
  waitFor(first);
  EXPECT_TRUE(first->failed());
  auto second = launch(engine.loadModel());
  waitFor(second);
  EXPECT_FALSE(second->failed());
  EXPECT_EQ(*factory.calls, 5);
}

}  // namespace
}  // namespace brevio

namespace brevio {
namespace {

// Two mix-only clusters: speaker 0 says the first two turns, speaker 1 the
// rest, unless `alternate`, when speaker 0 speaks again at the end.
struct TwoClusters {
  bool alternate = false;
  QString secondLanguage;
  float centroidDistance = 0.4f;

  DiarizationOutcome outcome() const {
    DiarizationOutcome o;
    o.speakerCount = 2;
    o.turns = {{0, 0.5f, 2.0f}, {0, 2.5f, 4.0f}, {1, 4.5f, 6.0f}, {1, 6.5f, 8.0f}};
    if (alternate) o.turns[3].speaker = 0;
    const float c = 1 - centroidDistance;
    o.centroids = {{1, 0}, {c, std::sqrt(1 - c * c)}};
    return o;
  }
};

QVector<TranscriptionResult> fourTurns() {
  // Each speaker says over 40 characters, enough to judge its language.
  return {resultOf({word(" We ship the new", 0.6, 0.9), word(" release", 0.9, 1.9)}),
          resultOf({word(" on friday after", 2.6, 3.0), word(" lunch", 3.0, 3.9)}),
          resultOf({word(" Nous livrons la", 4.6, 5.0), word(" version", 5.0, 5.9)}),
          resultOf({word(" vendredi après le déjeuner", 6.6, 7.9)})};
}

TEST(DiarizationEngine, MicOnlyMergesOneCloseClusterOfAnotherLanguage) {
  struct Case {
    const char* what;
    TwoClusters clusters;
    QStringList speakers;
    int remote;
  };
  const QList<Case> cases = {
      {"merged, then the user", {false, "fr", 0.4f}, {"You"}, 0},
      // The remote count is that of the speakers the note lists: neither
      // of two voices in one room is told to be the user's.
      {"alternating stays apart", {true, "fr", 0.4f}, {"Speaker 1", "Speaker 2", "Speaker 1"}, 2},
      {"same language stays apart", {false, "en", 0.1f}, {"Speaker 1", "Speaker 2"}, 2},
      {"far voices stay apart", {false, "fr", 0.7f}, {"Speaker 1", "Speaker 2"}, 2},
  };
  QVector<float> mic(9 * kRate);
  addVoice(mic, 0.5, 8.0, 0.1f);
  for (const Case& c : cases) {
    Factory factory;
    factory.outcome = c.clusters.outcome();
    DiarizationEngine engine(factory.make());
    // Stands in for the language recogniser: English unless the text is French.
    const QString second = c.clusters.secondLanguage;
    engine.setLanguageRecognizer([second](const QString& text) -> std::optional<QString> {
      return text.contains(QStringLiteral("livrons")) || text.contains(QStringLiteral("vendredi")) ? second
                                                                                                  : QStringLiteral("en");
    });
    auto out = launch(engine.attribute(fourTurns(), mic, mic, std::nullopt, false));
    waitFor(out);
    ASSERT_FALSE(out->failed()) << out->errorText().toStdString();
    QStringList speakers;
    for (const AttributedLine& line : out->value->lines) speakers.append(line.speaker);
    EXPECT_EQ(speakers, c.speakers) << c.what;
    EXPECT_EQ(out->value->remoteSpeakers, c.remote) << c.what;
  }
}

}  // namespace
}  // namespace brevio
