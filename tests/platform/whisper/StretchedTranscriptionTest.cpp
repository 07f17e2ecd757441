// A recording read stretch by stretch, the stretches side by side: where it
// is cut, and, on the published weights of base and large-v3-turbo, that the
// stretches read together give segment for segment what they give read one
// after another (each decode in a batch is what it is alone, so who a
// stretch was batched with changes nothing).
#include "platform/speech/whisper/StretchedTranscription.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/engine/WorkerPool.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "platform/whisper/RecordedSpeech.h"
#include "support/RealWhisperModel.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <thread>

namespace brevio::whisper {
namespace {

// Where each prompt starts and ends in the recording, in samples.
struct Spoken {
  std::vector<float> samples;
  std::vector<std::pair<size_t, size_t>> prompts;
};

double seconds(size_t sample) { return static_cast<double>(sample) / kSampleRate; }

// Processor seconds this process has used, every thread's.
double processorSeconds() {
  rusage used{};
  getrusage(RUSAGE_SELF, &used);
  const auto inSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return inSeconds(used.ru_utime) + inSeconds(used.ru_stime);
}

// The prompts one after another, with the pauses between them (seconds).
Spoken promptsWithPauses(const QStringList& names, const std::vector<double>& pauses) {
  Spoken spoken;
  for (qsizetype i = 0; i < names.size(); ++i) {
    const std::vector<float> prompt = test::recordedPrompt(names[i]);
    if (prompt.empty()) return {};
    spoken.prompts.push_back({spoken.samples.size(), spoken.samples.size() + prompt.size()});
    spoken.samples.insert(spoken.samples.end(), prompt.begin(), prompt.end());
    const double pause = i < static_cast<qsizetype>(pauses.size()) ? pauses[static_cast<size_t>(i)] : 0.5;
    spoken.samples.insert(spoken.samples.end(), static_cast<size_t>(pause * kSampleRate), 0.0f);
  }
  return spoken;
}

std::shared_ptr<WhisperBundle> loadedFrom(const QString& folder) {
  return loadCheckpoint(folder, {}, engine::MatrixPath::openBlasFp32, engine::KeyValuePrecision::half);
}

// Each window's language and its words' times, as the final pass reads.
DecodingOptions finalPassOptions() {
  DecodingOptions options;
  options.detectLanguage = true;
  options.wordTimestamps = true;
  return options;
}

// The final pass's cut without its merging: a stretch at every pause.
constexpr StretchCut kEveryPause{kPauseCut.pause,         kPauseCut.shortest, kPauseCut.heardSeconds, kPauseCut.longest,
                                 kPauseCut.pastNextVoice, 0,                  kPauseCut.pastVoiceAfterLongQuiet};

struct CutCase {
  const char* what;
  StretchCut cut;
  std::vector<size_t> cutAfter;  // the prompts after which a stretch ends
};

TEST(StretchesBetweenPauses, CutInThePausesLongEnoughOnceTheStretchIsLongEnough) {
  const QStringList names{QStringLiteral("activated"), QStringLiteral("conf-onlyperson"), QStringLiteral("vm-goodbye"),
                          QStringLiteral("hello-world")};
  // After each prompt: half a second, a second and a half, three seconds.
  const Spoken spoken = promptsWithPauses(names, {0.5, 1.5, 3.0, 0.5});
  ASSERT_FALSE(spoken.samples.empty()) << "ffmpeg or asterisk-core-sounds-en-g722 is missing";
  // Past the middle of the pause of a second and a half after the second prompt.
  const double pastSecond = static_cast<double>(spoken.prompts[1].second) / kSampleRate + 1.2;
  const std::vector<CutCase> table{
      {"every pause of a second or more", {1.0, 0}, {1, 2}},
      {"only the pause of three seconds", {2.0, 0}, {2}},
      {"no pause of five seconds", {5.0, 0}, {}},
      {"a stretch of at least the first two prompts", {1.0, pastSecond}, {2}},
      {"the longest pause within a stretch of at most the first three prompts",
       {1.0, 0.1, 30.0, static_cast<double>(spoken.prompts[3].first) / kSampleRate - 0.1}, {2}},
      {"the first pause past a longest stretch too short for any", {1.0, 0.1, 30.0, 0.2}, {1, 2}},
  };
  for (const CutCase& c : table) {
    SCOPED_TRACE(c.what);
    const std::vector<SampleSpan> spans = stretchesBetweenPauses(spoken.samples, c.cut);
    ASSERT_EQ(spans.size(), c.cutAfter.size() + 1);
    EXPECT_EQ(spans.front().from, 0u);
    EXPECT_EQ(spans.back().to, spoken.samples.size());
    for (size_t i = 0; i + 1 < spans.size(); ++i) {
      EXPECT_EQ(spans[i].to, spans[i + 1].from) << "the stretches leave no gap and overlap nowhere";
      const size_t prompt = c.cutAfter[i];
      EXPECT_GT(spans[i].to, spoken.prompts[prompt].second) << "cut after the prompt's end";
      EXPECT_LT(spans[i].to, spoken.prompts[prompt + 1].first) << "cut before the next prompt";
    }
  }
}

// Where the audio a stretch's windows hear ends, as how many seconds past
// the start of the next prompt, or past the stretch's end.
struct HeardCase {
  const char* what;
  StretchCut cut;
  double pastNextPrompt = 0;  // at most this far past the next prompt's start
  std::optional<double> pastEnd;  // else exactly this far past the stretch's end
  std::optional<double> pastPromptAfterLongQuiet;  // when the pause before it is long, this far instead
};

TEST(StretchesBetweenPauses, AStretchHearsWhatFollowsItUpToTheNextStretchsVoice) {
  const QStringList names{QStringLiteral("activated"), QStringLiteral("conf-onlyperson"), QStringLiteral("vm-goodbye"),
                          QStringLiteral("hello-world")};
  const Spoken spoken = promptsWithPauses(names, {1.5, 3.0, 12.0, 0.5});
  ASSERT_FALSE(spoken.samples.empty()) << "ffmpeg or asterisk-core-sounds-en-g722 is missing";
  // The voice measure hears a prompt's voice a little after the prompt's
  // first sample: the recordings open on a breath of quiet.
  constexpr double kOpening = 0.4;
  const std::vector<HeardCase> table{
      // After a long quiet the sentence before it is read as in a window
      // of the one walk that reaches the voice after the quiet: a window
      // that ends on the quiet alone reads base's "a quarterly budget
      // remuse" for "The quarterly budget review is".
      {"the final pass's cut: up to the next voice, a second into it after a long quiet", kEveryPause, kOpening,
       std::nullopt, kOpening + 1.0},
      {"a second into the next voice", {1.0, 0, 30.0, 0, 1.0}, kOpening + 1.0},
      {"half a second into the next voice", {1.0, 0, 30.0, 0, 0.5}, kOpening + 0.5},
      {"all of what follows, up to 30 s", {1.0, 0, 30.0, 0, std::nullopt}, 0, 30.0},
      {"less than the pause when that is all it may hear", {1.0, 0, 0.3, 0, 0.0}, 0, 0.3},
  };
  for (const HeardCase& c : table) {
    SCOPED_TRACE(c.what);
    const std::vector<SampleSpan> spans = stretchesBetweenPauses(spoken.samples, c.cut);
    ASSERT_EQ(spans.size(), 4u);
    for (size_t i = 0; i + 1 < spans.size(); ++i) {
      SCOPED_TRACE(i);
      const SampleSpan& span = spans[i];
      EXPECT_EQ(span.to, spans[i + 1].from);
      if (c.pastEnd) {
        EXPECT_NEAR(seconds(span.heardToSample), std::min(seconds(span.to) + *c.pastEnd, seconds(spoken.samples.size())), 0.01);
        continue;
      }
      const double nextPrompt = seconds(spoken.prompts[i + 1].first);
      const bool afterLongQuiet = nextPrompt - seconds(spoken.prompts[i].second) >= kLongQuiet;
      const double past = afterLongQuiet ? c.pastPromptAfterLongQuiet.value_or(c.pastNextPrompt) : c.pastNextPrompt;
      EXPECT_GE(seconds(span.heardToSample), nextPrompt + past - kOpening) << "it hears the whole pause";
      EXPECT_LE(seconds(span.heardToSample), nextPrompt + past) << "and no more of the next stretch's voice";
    }
    EXPECT_EQ(spans.back().heardToSample, spoken.samples.size()) << "the last stretch hears the recording to its end";
  }
}

TEST(StretchesBetweenPauses, AfterALongQuietAStretchOpensWhereTheOneWalksWindowOpens) {
  const QStringList names{QStringLiteral("activated"), QStringLiteral("conf-onlyperson"), QStringLiteral("vm-goodbye")};
  const Spoken spoken = promptsWithPauses(names, {3.0, 20.0});
  ASSERT_FALSE(spoken.samples.empty()) << "ffmpeg or asterisk-core-sounds-en-g722 is missing";
  const std::vector<SampleSpan> spans = stretchesBetweenPauses(spoken.samples, kEveryPause);
  ASSERT_EQ(spans.size(), 3u);
  // Where the voice after each pause starts: its predecessor hears up to a
  // little past it.
  const auto voiceAfter = [&](size_t i) {
    return seconds(spans[i].heardToSample) - (i == 1 ? *kPauseCut.pastVoiceAfterLongQuiet : *kPauseCut.pastNextVoice);
  };
  // A pause of three seconds is cut in its middle.
  EXPECT_NEAR(seconds(spans[0].to), (seconds(spoken.prompts[0].second) + voiceAfter(0)) / 2, 0.3);
  // After twenty, the stretch opens kQuietLeadIn before the voice, not ten
  // seconds before it.
  EXPECT_NEAR(seconds(spans[1].to), voiceAfter(1) - kQuietLeadIn, 0.01);
  EXPECT_GT(seconds(spans[1].to), seconds(spoken.prompts[1].second) + 10.0);
}

TEST(StretchesBetweenPauses, StretchesThatFitInAWindowWithWhatTheyHearAreReadAsOne) {
  const QStringList names{QStringLiteral("activated"), QStringLiteral("conf-onlyperson"), QStringLiteral("vm-goodbye"),
                          QStringLiteral("hello-world")};
  const Spoken spoken = promptsWithPauses(names, {1.5, 1.5, 12.0, 0.5});
  ASSERT_FALSE(spoken.samples.empty()) << "ffmpeg or asterisk-core-sounds-en-g722 is missing";
  StretchCut merging = kEveryPause;
  // Past the third prompt's end, well before the fourth's voice.
  merging.mergedWithin = static_cast<double>(spoken.prompts[2].second) / kSampleRate + 1.0;
  const std::vector<SampleSpan> apart = stretchesBetweenPauses(spoken.samples, kEveryPause);
  const std::vector<SampleSpan> merged = stretchesBetweenPauses(spoken.samples, merging);
  ASSERT_EQ(apart.size(), 4u);
  // The first two prompts with what they hear, up to the third's voice, fit
  // within that length; with the third, which hears up to the fourth's voice
  // after the long pause, they do not, nor does it with the fourth.
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].from, 0u);
  EXPECT_EQ(merged[0].to, apart[1].to);
  EXPECT_EQ(merged[0].heardToSample, apart[1].heardToSample);
  EXPECT_EQ(merged[1].from, apart[2].from);
  EXPECT_EQ(merged[1].heardToSample, apart[2].heardToSample);
  EXPECT_EQ(merged[2].to, spoken.samples.size());
  // The final pass's cut merges what a short recording holds into one.
  ASSERT_LT(seconds(spoken.samples.size()), kPauseCut.mergedWithin);
  EXPECT_EQ(stretchesBetweenPauses(spoken.samples, kPauseCut).size(), 1u);
}

TEST(StretchesBetweenPauses, MergedStretchesLastNoLongerThanTheMergeUnlessOneAloneDoes) {
  // Five prompts of some seconds each, a second and a half apart: more than
  // one window in all.
  const Spoken spoken = promptsWithPauses({QStringLiteral("demo-congrats"), QStringLiteral("vm-goodbye"),
                                           QStringLiteral("demo-echotest"), QStringLiteral("activated"),
                                           QStringLiteral("demo-instruct")},
                                          {1.5, 1.5, 1.5, 1.5, 0.5});
  ASSERT_FALSE(spoken.samples.empty()) << "ffmpeg or asterisk-core-sounds-en-g722 is missing";
  ASSERT_GT(seconds(spoken.samples.size()), 30.0);
  StretchCut window = kEveryPause;
  window.mergedWithin = 30.0;
  const std::vector<SampleSpan> apart = stretchesBetweenPauses(spoken.samples, kEveryPause);
  const std::vector<SampleSpan> merged = stretchesBetweenPauses(spoken.samples, window);
  ASSERT_EQ(apart.size(), 5u);
  ASSERT_GT(merged.size(), 1u);
  EXPECT_LT(merged.size(), apart.size());
  size_t next = 0;  // the first stretch cut at every pause that the merged one starts with
  for (size_t i = 0; i < merged.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_LT(next, apart.size());
    EXPECT_EQ(merged[i].from, apart[next].from) << "merged stretches start where stretches start";
    size_t last = next;
    while (last + 1 < apart.size() && apart[last].to != merged[i].to) ++last;
    EXPECT_EQ(merged[i].heardToSample, apart[last].heardToSample);
    if (last > next) {
      EXPECT_LE(seconds(merged[i].heardToSample - merged[i].from), 30.0) << "what is merged fits a window";
    }
    if (i + 1 < merged.size()) {
      EXPECT_GT(seconds(apart[last + 1].heardToSample - merged[i].from), 30.0) << "and the next stretch would not have fitted";
    }
    next = last + 1;
  }
  EXPECT_EQ(next, apart.size());
}

TEST(StretchesBetweenPauses, ARecordingWithoutPausesIsOneStretch) {
  const std::vector<float> prompt = test::recordedPrompt(QStringLiteral("demo-instruct"));
  ASSERT_FALSE(prompt.empty()) << "ffmpeg or asterisk-core-sounds-en-g722 is missing";
  const std::vector<SampleSpan> spans = stretchesBetweenPauses(prompt, {5.0, 0});
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans.front().from, 0u);
  EXPECT_EQ(spans.front().to, prompt.size());
  EXPECT_EQ(stretchesBetweenPauses({}, kPauseCut).size(), 1u);
}

struct Checkpoint {
  const char* name;
  QString (*folder)();
};

class StretchesSideBySide : public testing::TestWithParam<Checkpoint> {};

TEST_P(StretchesSideBySide, ReadTogetherTheyGiveWhatTheyGiveOneAfterAnother) {
  const QString folder = GetParam().folder();
  ASSERT_FALSE(folder.isEmpty());
  const Spoken spoken = promptsWithPauses({QStringLiteral("demo-congrats"), QStringLiteral("vm-goodbye"),
                                           QStringLiteral("demo-echotest"), QStringLiteral("activated"),
                                           QStringLiteral("demo-instruct")},
                                          {1.5, 2.0, 1.2, 3.0, 0.5});
  ASSERT_FALSE(spoken.samples.empty()) << "ffmpeg or asterisk-core-sounds-en-g722 is missing";
  const std::shared_ptr<WhisperBundle> bundle = loadedFrom(folder);
  const DecodingOptions options = finalPassOptions();
  ASSERT_EQ(stretchesBetweenPauses(spoken.samples, kEveryPause).size(), 5u);
  std::atomic<double> progress{0};
  const TranscriptionResult together =
      transcribeStretchesTogether(*bundle, spoken.samples, options, 5, kEveryPause, &progress);
  const TranscriptionResult alone = transcribeStretchesTogether(*bundle, spoken.samples, options, 1, kEveryPause);
  EXPECT_DOUBLE_EQ(progress.load(), 1.0);
  EXPECT_EQ(together.text, alone.text);
  EXPECT_EQ(together.language, QStringLiteral("en"));
  ASSERT_EQ(together.segments.size(), alone.segments.size());
  double last = 0;
  for (qsizetype i = 0; i < together.segments.size(); ++i) {
    const RecognizedSegment& a = together.segments[i];
    const RecognizedSegment& b = alone.segments[i];
    EXPECT_EQ(a.id, i);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.tokens, b.tokens);
    EXPECT_DOUBLE_EQ(a.start, b.start);
    EXPECT_DOUBLE_EQ(a.end, b.end);
    ASSERT_EQ(a.words.size(), b.words.size());
    for (qsizetype w = 0; w < a.words.size(); ++w) EXPECT_DOUBLE_EQ(a.words[w].start, b.words[w].start);
    EXPECT_GE(a.start, last - 0.5) << "the segments come in the recording's order, on its timeline";
    last = a.start;
  }
  // Every prompt is read where it was said: its words are there, once.
  for (const char* word : {"Congratulations", "Goodbye", "latency", "Activ", "voicemail system"})
    EXPECT_EQ(together.text.count(QLatin1String(word), Qt::CaseInsensitive), 1) << word << " in: " << together.text.toStdString();
}

// Five stretches read at once on two of the engine's threads keep to about
// two processors: the walkers take turns at the encoder, and only the
// decode's own thread works beside the turn. Encoding side by side, each
// walker's thread worked beside the pool's, three and a half processors.
TEST(StretchesOnTheEnginesThreads, ManyStretchesAtOnceKeepToTheThreadsAsked) {
  if (std::thread::hardware_concurrency() < 8) GTEST_SKIP() << "telling takes eight processors or more";
  const QString folder = test::realWhisperBaseFolder();
  ASSERT_FALSE(folder.isEmpty());
  const Spoken spoken = promptsWithPauses({QStringLiteral("demo-congrats"), QStringLiteral("vm-goodbye"),
                                           QStringLiteral("demo-echotest"), QStringLiteral("activated"),
                                           QStringLiteral("demo-thanks")},
                                          {1.5, 2.0, 1.2, 3.0, 0.5});
  ASSERT_FALSE(spoken.samples.empty()) << "ffmpeg or asterisk-core-sounds-en-g722 is missing";
  ASSERT_EQ(stretchesBetweenPauses(spoken.samples, kEveryPause).size(), 5u);
  const std::shared_ptr<WhisperBundle> bundle = loadedFrom(folder);
  const DecodingOptions options = finalPassOptions();
  const int threadsBefore = engine::workerThreads();
  engine::applyInferenceThreads(2);
  const auto restore = qScopeGuard([&] { engine::applyInferenceThreads(threadsBefore); });
  const double usedBefore = processorSeconds();
  QElapsedTimer wall;
  wall.start();
  const TranscriptionResult read = transcribeStretchesTogether(*bundle, spoken.samples, options, 5, kEveryPause);
  const double cores = (processorSeconds() - usedBefore) / (static_cast<double>(wall.nsecsElapsed()) / 1e9);
  EXPECT_TRUE(read.text.contains(QLatin1String("latency"), Qt::CaseInsensitive)) << read.text.toStdString();
  EXPECT_LE(cores, 3.0) << "the reading kept " << cores << " processors busy on two threads";
}

// A meeting of long quiets, read as the final pass reads it, with its
// quiets shortened to a second: they cost the encoder no windows of their
// own (it encodes what the same prompts a second apart cost it: one window,
// and those of its parts between pauses it doubts the language of once), and
// every word lands where it was said. At full length the prompts fill windows
// of their own.
TEST(SqueezedStretches, LongQuietsCostNoWindowsAndEveryWordLandsWhereItWasSaid) {
  const QString folder = test::realWhisperBaseFolder();
  ASSERT_FALSE(folder.isEmpty());
  const Spoken spoken = promptsWithPauses({QStringLiteral("demo-thanks"), QStringLiteral("conf-onlyperson"),
                                           QStringLiteral("conf-getpin"), QStringLiteral("vm-intro")},
                                          {14.0, 18.0, 9.0, 1.0});
  ASSERT_FALSE(spoken.samples.empty()) << "ffmpeg or asterisk-core-sounds-en-g722 is missing";
  const std::shared_ptr<WhisperBundle> bundle = loadedFrom(folder);
  const DecodingOptions options = finalPassOptions();
  const StretchCut squeezedCut = kPauseCut;
  ASSERT_GT(squeezedCut.squeezedQuiet, 0);
  StretchCut fullLength = kPauseCut;
  fullLength.squeezedQuiet = 0;
  const auto windowsOf = [&](const std::vector<float>& samples, const StretchCut& cut, TranscriptionResult& read) {
    const std::size_t before = bundle->lastEncoding->encodings();
    read = transcribeStretchesTogether(*bundle, samples, options, 4, cut);
    return bundle->lastEncoding->encodings() - before;
  };
  const Spoken close = promptsWithPauses({QStringLiteral("demo-thanks"), QStringLiteral("conf-onlyperson"),
                                          QStringLiteral("conf-getpin"), QStringLiteral("vm-intro")},
                                         {1.0, 1.0, 1.0, 1.0});
  TranscriptionResult squeezed;
  TranscriptionResult atFullLength;
  TranscriptionResult closeTogether;
  const std::size_t squeezedWindows = windowsOf(spoken.samples, squeezedCut, squeezed);
  const std::size_t fullWindows = windowsOf(spoken.samples, fullLength, atFullLength);
  const std::size_t closeWindows = windowsOf(close.samples, squeezedCut, closeTogether);
  ASSERT_LT(close.samples.size(), std::size_t(30 * kSampleRate)) << "the prompts a second apart fill one window";
  EXPECT_EQ(squeezedWindows, closeWindows) << "seventeen seconds of speech fill one window";
  EXPECT_GT(fullWindows, std::size_t{1}) << "sixty seconds of a recording fill more than one window";
  const struct {
    size_t prompt;
    const char* word;
  } heard[] = {{0, "trying"}, {1, "only"}, {2, "pin"}, {3, "message"}};
  for (const auto& [prompt, word] : heard) {
    SCOPED_TRACE(word);
    std::optional<double> start;
    for (const RecognizedSegment& segment : squeezed.segments)
      for (const RecognizedWord& w : segment.words)
        if (!start && w.word.contains(QLatin1String(word), Qt::CaseInsensitive)) start = w.start;
    ASSERT_TRUE(start) << squeezed.text.toStdString();
    EXPECT_GE(*start, seconds(spoken.prompts[prompt].first) - 0.3) << "not before the prompt was said";
    EXPECT_LE(*start, seconds(spoken.prompts[prompt].second)) << "nor after it ended";
  }
  EXPECT_NEAR(squeezed.timings.inputAudioSeconds, seconds(spoken.samples.size()), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(PublishedWeights, StretchesSideBySide,
                         testing::Values(Checkpoint{"base", &test::realWhisperBaseFolder},
                                         Checkpoint{"largeV3Turbo", &test::realWhisperLargeFolder}),
                         [](const testing::TestParamInfo<Checkpoint>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace brevio::whisper
