// Accuracy and speed of the meeting final pass on Whisper base's published
// weights, read in one run: the share of words read wrong (word error rate)
// over a set of espeak-ng voices, recorded human prompts and two longer
// recordings joined from prompts (so several 30 s windows and their seams
// run) and a long meeting of voices and prompts with pauses of up to 8 s
// (three and a half minutes, cut by its windows inside words), beside the
// pass's wall time per second of audio. And the long set (four recordings of
// five minutes, LongMeetingSet.h) under three rules for prompting a window
// with the text before it: never, until a window needs a temperature above
// 0.5, until any window's first temperature fails a rule; per recording.
//
// Needs BREVIO_REAL_WHISPER_BASE (./scripts/test exports it), espeak-ng,
// ffmpeg and Debian's asterisk-core-sounds-en(-g722).
#include "FinalPassBenchSupport.h"
#include "LongMeetingSet.h"
#include "WordErrorTally.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "platform/whisper/RecordedSpeech.h"
#include "speech/whisper/LongMeeting.h"
#include "speech/whisper/SegmentFilter.h"
#include "speech/whisper/SpokenAudio.h"
#include "speech/whisper/WhisperEngine.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

using namespace brevio;

struct Clip {
  QString group;  // "espeak", "human", "joined" or "long"
  QVector<float> samples;
  QString words;  // what was said
};

const char* kSentences[] = {
    "please call me tomorrow morning about the meeting",
    "we should ship the new version on friday after the review",
    "the team will look at the budget next week and send the notes to everyone",
    "thank you all for joining the call today",
    "can you share the slides before lunch so we can read them",
};
const char* kVoices[] = {"en-us+f2", "en-gb", "en-us+m3"};

// Long prompts with their words; bracketed ones (tones) are left out.
const char* kPrompts[] = {"demo-congrats",  "priv-callee-options", "basic-pbx-ivr-main", "demo-echotest",
                          "conf-adminmenu-18", "demo-abouttotry", "vm-options",       "conf-usermenu-162",
                          "vm-msginstruct", "demo-nogo",           "dir-intro",          "tt-allbusy",
                          "demo-moreinfo",  "queue-periodic-announce", "vm-intro",       "vm-instructions",
                          "agent-alreadyon", "vm-review",          "queue-youarenext",   "ss-noservice"};
const QStringList kJoinedA{QStringLiteral("demo-congrats"), QStringLiteral("priv-callee-options"),
                           QStringLiteral("demo-echotest")};
const QStringList kJoinedB{QStringLiteral("basic-pbx-ivr-main"), QStringLiteral("conf-adminmenu-18"),
                           QStringLiteral("vm-options"), QStringLiteral("demo-abouttotry"), QStringLiteral("dir-intro"),
                           QStringLiteral("tt-allbusy")};

QVector<float> toVector(const std::vector<float>& samples) { return {samples.begin(), samples.end()}; }

std::optional<Clip> joined(const QStringList& names) {
  Clip clip{QStringLiteral("joined"), {}, {}};
  for (const QString& name : names) {
    const std::vector<float> samples = test::recordedPrompt(name);
    const QString words = test::promptWords(name);
    if (samples.empty() || words.isEmpty()) return std::nullopt;
    clip.samples += toVector(samples);
    clip.samples += QVector<float>(11200, 0.0f);  // 0.7 s between prompts
    clip.words += words + u' ';
  }
  return clip;
}

std::optional<QVector<Clip>> benchmarkSet() {
  QVector<Clip> set;
  for (const char* voice : kVoices)
    for (const char* sentence : kSentences) {
      const auto spoken = test::speak(QString::fromLatin1(sentence), 150, QString::fromLatin1(voice));
      if (!spoken) return std::nullopt;
      set.push_back({QStringLiteral("espeak"), *spoken, QString::fromLatin1(sentence)});
    }
  for (const char* name : kPrompts) {
    const std::vector<float> samples = test::recordedPrompt(QString::fromLatin1(name));
    const QString words = test::promptWords(QString::fromLatin1(name));
    if (samples.empty() || words.isEmpty()) return std::nullopt;
    set.push_back({QStringLiteral("human"), toVector(samples), words});
  }
  for (const QStringList& names : {kJoinedA, kJoinedB}) {
    const auto clip = joined(names);
    if (!clip) return std::nullopt;
    set.push_back(*clip);
  }
  const auto meeting = test::longMeeting();
  if (!meeting) return std::nullopt;
  set.push_back({QStringLiteral("long"), meeting->samples, meeting->words()});
  return set;
}

// The transcript the meeting controller keeps: the pass's results with the
// non-speech segments dropped.
QString transcriptOf(const QVector<TranscriptionResult>& results) {
  QString text;
  for (const TranscriptionResult& result : dropNonSpeechSegments(results, std::nullopt)) text += result.text + u' ';
  return text;
}

void BM_FinalPassAccuracy(benchmark::State& state) {
  if (qEnvironmentVariable("BREVIO_REAL_WHISPER_BASE").isEmpty()) {
    state.SkipWithError("BREVIO_REAL_WHISPER_BASE is not set: run ./scripts/test once, which fetches the weights");
    return;
  }
  const auto set = benchmarkSet();
  if (!set) {
    state.SkipWithError("espeak-ng, ffmpeg or asterisk-core-sounds-en(-g722) is missing");
    return;
  }
  double audioSeconds = 0;
  for (const Clip& clip : *set) audioSeconds += static_cast<double>(clip.samples.size()) / 16000.0;
  WhisperEngine engine;
  bench::finalPass(engine, set->front().samples);  // the model loads once, outside the timing
  double passSeconds = 0;
  bench::WordErrorTally tally;
  for (auto _ : state) {
    tally = {};
    for (const Clip& clip : *set) {
      QElapsedTimer timer;
      timer.start();
      const QVector<TranscriptionResult> results = bench::finalPass(engine, clip.samples);
      passSeconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
      tally.add(clip.group, clip.words, transcriptOf(results));
    }
  }
  tally.report(state);
  state.counters["clips"] = static_cast<double>(set->size());
  state.counters["audio_seconds"] = audioSeconds;
  state.counters["real_time_factor"] = passSeconds / (static_cast<double>(state.iterations()) * audioSeconds);
}
BENCHMARK(BM_FinalPassAccuracy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Whether the closing is kept: at least half its words among those kept
// around its time ("Thanks, bye everyone." read as "Thanks, by everyone." is
// a closing read wrong, not lost).
bool closingKept(const test::MeetingUtterance& closing, const QVector<RecognizedSegment>& kept) {
  QStringList heard;
  for (const RecognizedSegment& segment : kept)
    if (segment.end >= closing.start - 1.0 && segment.start <= closing.end + 1.0) heard += test::scoredWords(segment.text);
  const QStringList said = test::scoredWords(closing.words);
  const auto wasHeard = [&](const QString& word) { return heard.contains(word); };
  return 2 * std::count_if(said.begin(), said.end(), wasHeard) >= said.size();
}

// Argument: 0, no prompt; 1, the text before until a window needs a
// temperature above 0.5; 2, the text before until any window fails a rule.
// Each recording is decoded as the final pass decodes a window of it: word
// timestamps, each voiced window in its own language starting from English.
void BM_FinalPassPreviousText(benchmark::State& state) {
  const QString hub = qEnvironmentVariable("BREVIO_REAL_WHISPER_BASE");
  if (hub.isEmpty()) {
    state.SkipWithError("BREVIO_REAL_WHISPER_BASE is not set: run ./scripts/test once, which fetches the weights");
    return;
  }
  static const std::optional<QVector<bench::LongRecording>> set = bench::longMeetingSet();
  if (!set) {
    state.SkipWithError("espeak-ng, ffmpeg or asterisk-core-sounds-en(-g722) is missing");
    return;
  }
  static const std::shared_ptr<whisper::WhisperBundle> bundle = whisper::loadCheckpoint(hub);
  DecodingOptions options = defaultDecodingOptions();
  options.wordTimestamps = true;
  options.language = QStringLiteral("en");
  options.detectLanguage = true;
  options.conditionOnPreviousText = state.range(0) > 0;
  options.resetPromptAfterFailedWindow = state.range(0) == 2;
  bench::WordErrorTally tally;
  int closings = 0;
  int closingsKept = 0;
  double audioSeconds = 0;
  for (auto _ : state) {
    for (const bench::LongRecording& recording : *set) {
      const QVector<float>& samples = recording.meeting.samples;
      const TranscriptionResult result =
          whisper::transcribeSamples(*bundle, std::vector<float>(samples.begin(), samples.end()), options);
      const QVector<RecognizedSegment> kept = dropNonSpeechSegments(result.segments, std::nullopt);
      QString heard;
      for (const RecognizedSegment& segment : kept) heard += stripSpecialTokens(segment.text) + u' ';
      tally.add(recording.name, recording.meeting.words(), heard);
      for (const qsizetype closing : recording.closings) {
        ++closings;
        const test::MeetingUtterance& said = recording.meeting.utterances[closing];
        if (closingKept(said, kept)) {
          ++closingsKept;
        } else if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT")) {
          std::fprintf(stderr, "[%s] closing lost at %.1f s: %s\n", qPrintable(recording.name), said.start,
                       qPrintable(said.words));
          for (const RecognizedSegment& segment : result.segments)
            if (segment.end >= said.start - 1.0 && segment.start <= said.end + 1.0)
              std::fprintf(stderr, "  decoded %.2f-%.2f (no-speech %.2f, log-probability %.2f): %s\n", segment.start,
                           segment.end, double(segment.noSpeechProb), double(segment.avgLogprob), qPrintable(segment.text));
        }
      }
      audioSeconds += double(samples.size()) / 16000.0;
    }
  }
  tally.report(state);
  state.counters["closings"] = closings;
  state.counters["closings_kept"] = closingsKept;
  state.counters["audio_minutes"] = audioSeconds / 60.0;
}
BENCHMARK(BM_FinalPassPreviousText)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return brevio::bench::runFinalPassBenchmarks(argc, argv, [] { brevio::bench::installRealWhisperBase(); });
}
