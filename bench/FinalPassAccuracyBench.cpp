// Accuracy and speed of the meeting final pass on Whisper base's published
// weights, read in one run: the share of words read wrong (word error rate)
// over a set of espeak-ng voices, recorded human prompts and two longer
// recordings joined from prompts (so several 30 s windows and their seams
// run) and a long meeting of voices and prompts with pauses of up to 8 s
// (three and a half minutes, cut by its windows inside words), beside the
// pass's wall time per second of audio; the long set (four recordings of
// five minutes and two of two, LongMeetingSet.h) and three meetings of one to
// two minutes of several voices and the prompts, with their closings. Ours
// reads every set as the app's final pass does, then on the same road under
// each rule for prompting a window with the text before it: never; until a
// window needs a temperature above 0.5 (the model's toolkit's rule); that,
// guarded against loops (PreviousTextPrompt.h). Then faster-whisper, the
// widely used CPU peer, over the same clips and recordings in the same run,
// with its default prompt (the text before) and without it (greedy, fp32, the
// same weights as CTranslate2 reads them; FasterWhisperPeer.h), and a table
// of every reader side by side. The peer needs PyPI once, for a Python
// environment of the benchmark's own; where it cannot be had the peer is
// skipped with a line that says why.
//
// Needs BREVIO_REAL_WHISPER_BASE (./scripts/test exports it), espeak-ng,
// ffmpeg and Debian's asterisk-core-sounds-en(-g722); the peer python3-venv.
#include "FasterWhisperPeer.h"
#include "FinalPassBenchSupport.h"
#include "LongMeetingSet.h"
#include "WordErrorTally.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "platform/whisper/RecordedSpeech.h"
#include "speech/whisper/LongMeeting.h"
#include "speech/whisper/SegmentFilter.h"
#include "speech/whisper/SpokenAudio.h"
#include "speech/whisper/SpokenLanguage.h"
#include "speech/whisper/WhisperEngine.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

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
constexpr const char* kSpeechMissing = "espeak-ng, ffmpeg or asterisk-core-sounds-en(-g722) is missing";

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

std::optional<QVector<Clip>> makeBenchmarkSet() {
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

const std::optional<QVector<Clip>>& benchmarkSet() {
  static const std::optional<QVector<Clip>> set = makeBenchmarkSet();
  return set;
}

// The readers, in the order the table shows them.
const QString kOurs = QStringLiteral("ours");
const QStringList kOursByRule{QStringLiteral("no prompt"), QStringLiteral("toolkit rule"), QStringLiteral("guarded")};
const QStringList kPeers{QStringLiteral("fw prompt"), QStringLiteral("fw no prompt")};

// Each group's share of words read wrong, by set and group, then by reader:
// the table the run ends on.
QMap<QString, QMap<QString, double>>& compared() {
  static QMap<QString, QMap<QString, double>> rates;
  return rates;
}

void remember(const QString& set, const QString& reader, const bench::WordErrorTally& tally) {
  const QMap<QString, double> rates = tally.rates();
  for (auto it = rates.cbegin(); it != rates.cend(); ++it) compared()[set + u'/' + it.key()][reader] = it.value();
}

void printComparison() {
  if (compared().isEmpty()) return;
  const QStringList readers = QStringList{kOurs} + kOursByRule + kPeers;
  std::printf("\nword error rate, same files, same run (ours: the app's final pass; then ours by prompt rule; "
              "fw: faster-whisper)\n%-42s", "set/group");
  for (const QString& reader : readers) std::printf(" %13s", qPrintable(reader));
  std::printf("\n");
  for (auto it = compared().cbegin(); it != compared().cend(); ++it) {
    std::printf("%-42s", qPrintable(it.key()));
    for (const QString& reader : readers)
      std::printf(" %13s", it.value().contains(reader)
                               ? qPrintable(QString::number(it.value()[reader] * 100, 'f', 1) + u'%')
                               : "-");
    std::printf("\n");
  }
}

// How a window is prompted with the text before it, by benchmark argument.
enum class PromptRule { none = 0, toolkit = 1, guarded = 2 };

PromptRule ruleOf(const benchmark::State& state) { return static_cast<PromptRule>(state.range(0)); }

QString readerOf(PromptRule rule) { return kOursByRule[static_cast<int>(rule)]; }

// The final pass's road under `rule`: the meeting's language read as the pass
// reads it, then each voiced window decoded in its own language, with word
// timestamps; the recordings here are each one window of the pass.
QVector<TranscriptionResult> passUnderRule(WhisperEngine& engine, const QVector<float>& samples, PromptRule rule) {
  DecodingOptions options = defaultDecodingOptions();
  options.wordTimestamps = true;
  options.conditionOnPreviousText = rule != PromptRule::none;
  options.guardPreviousText = rule == PromptRule::guarded;
  const PipelineHandle pipe = engine.pipe();
  bool done = false;
  QVector<TranscriptionResult> results;
  options.startLanguage = meetingLanguageOnce(trackInMemory(samples));
  options.usePrefillPrompt = true;
  options.detectLanguage = true;
  auto run = [&]() -> QCoro::Task<void> {
    QCoro::Task<QVector<TranscriptionResult>> transcribing = pipe->transcribe(samples, options);
    results = co_await std::move(transcribing);
    done = true;
  };
  auto task = run();
  while (!done) QTest::qWait(5);
  return results;
}

// The transcript the meeting controller keeps: the pass's results with the
// non-speech segments dropped.
QString transcriptOf(const QVector<TranscriptionResult>& results) {
  QString text;
  for (const TranscriptionResult& result : dropNonSpeechSegments(results, std::nullopt)) text += result.text + u' ';
  return text;
}

// The clips read by `pass`, remembered as `reader`'s.
void readClips(benchmark::State& state, const QString& reader,
               const std::function<QVector<TranscriptionResult>(WhisperEngine&, const QVector<float>&)>& pass) {
  if (qEnvironmentVariable("BREVIO_REAL_WHISPER_BASE").isEmpty()) {
    state.SkipWithError("BREVIO_REAL_WHISPER_BASE is not set: run ./scripts/test once, which fetches the weights");
    return;
  }
  const auto& set = benchmarkSet();
  if (!set) {
    state.SkipWithError(kSpeechMissing);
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
      const QVector<TranscriptionResult> results = pass(engine, clip.samples);
      passSeconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
      tally.add(clip.group, clip.words, transcriptOf(results));
    }
  }
  tally.report(state);
  remember(QStringLiteral("clips"), reader, tally);
  state.counters["clips"] = static_cast<double>(set->size());
  state.counters["audio_seconds"] = audioSeconds;
  state.counters["real_time_factor"] = passSeconds / (static_cast<double>(state.iterations()) * audioSeconds);
}

void BM_FinalPassAccuracy(benchmark::State& state) { readClips(state, kOurs, bench::finalPass); }
BENCHMARK(BM_FinalPassAccuracy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Argument: the prompt rule (0 none, 1 the toolkit's, 2 guarded).
void BM_FinalPassPromptRule(benchmark::State& state) {
  const PromptRule rule = ruleOf(state);
  readClips(state, readerOf(rule), [rule](WhisperEngine& engine, const QVector<float>& samples) {
    return passUnderRule(engine, samples, rule);
  });
}
BENCHMARK(BM_FinalPassPromptRule)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Whether the closing is kept: at least half its words among those a
// reader kept between the utterances around it, by the stamps that reader
// gives ("Thanks, bye everyone." read as "Thanks, by everyone." is a closing
// read wrong, not lost). A reader may stamp a closing after a long quiet
// seconds early, inside the quiet; a segment that reaches into the
// utterance before or after counts too. One rule for every reader.
bool closingKept(const test::LongMeeting& meeting, qsizetype index, const QVector<RecognizedSegment>& kept) {
  const test::MeetingUtterance& closing = meeting.utterances[index];
  const double from = index > 0 ? meeting.utterances[index - 1].end : 0.0;
  const double to = index + 1 < meeting.utterances.size() ? meeting.utterances[index + 1].start : INFINITY;
  QStringList heard;
  for (const RecognizedSegment& segment : kept)
    if (segment.end > from && segment.start < to) heard += test::scoredWords(segment.text);
  const QStringList said = test::scoredWords(closing.words);
  const auto wasHeard = [&](const QString& word) { return heard.contains(word); };
  return 2 * std::count_if(said.begin(), said.end(), wasHeard) >= said.size();
}

// The long set's words and closings kept, per recording.
class LongSetTally {
 public:
  // `kept`, the segments of the transcript; `decoded`, every segment read
  // (shown around a closing lost when BREVIO_BENCH_SHOW_TEXT is set).
  void add(const bench::LongRecording& recording, const QVector<RecognizedSegment>& kept,
           const QVector<RecognizedSegment>& decoded) {
    QString heard;
    for (const RecognizedSegment& segment : kept) heard += stripSpecialTokens(segment.text) + u' ';
    m_words.add(recording.name, recording.meeting.words(), heard);
    for (const qsizetype closing : recording.closings) {
      ++m_closings;
      const test::MeetingUtterance& said = recording.meeting.utterances[closing];
      if (closingKept(recording.meeting, closing, kept)) {
        ++m_closingsKept;
      } else if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT")) {
        std::fprintf(stderr, "[%s] closing lost at %.1f s: %s\n", qPrintable(recording.name), said.start,
                     qPrintable(said.words));
        for (const RecognizedSegment& segment : decoded)
          if (segment.end >= said.start - 1.0 && segment.start <= said.end + 1.0)
            std::fprintf(stderr, "  decoded %.2f-%.2f (no-speech %.2f, log-probability %.2f): %s\n", segment.start,
                         segment.end, double(segment.noSpeechProb), double(segment.avgLogprob), qPrintable(segment.text));
      }
    }
    m_audioSeconds += double(recording.meeting.samples.size()) / 16000.0;
  }

  void report(benchmark::State& state) const {
    m_words.report(state);
    state.counters["closings"] = m_closings;
    state.counters["closings_kept"] = m_closingsKept;
    state.counters["audio_minutes"] = m_audioSeconds / 60.0;
  }

  void remember(const QString& set, const QString& reader) const { ::remember(set, reader, m_words); }

 private:
  bench::WordErrorTally m_words;
  int m_closings = 0;
  int m_closingsKept = 0;
  double m_audioSeconds = 0;
};

using Recordings = std::optional<QVector<bench::LongRecording>>;

// A set of recordings and the name the table gives it.
struct RecordingSet {
  QString name;
  const Recordings& recordings;
};

RecordingSet longSet() {
  static const Recordings set = bench::longMeetingSet();
  return {QStringLiteral("long set"), set};
}

RecordingSet shortMeetings() {
  static const Recordings set = bench::shortMeetingSet();
  return {QStringLiteral("meetings 1-2 min"), set};
}

// Argument of the benchmarks over recordings: 0, the long set; 1, the
// shorter meetings.
RecordingSet recordingSetOf(int64_t which) { return which == 0 ? longSet() : shortMeetings(); }

// The recordings read by `pass`, remembered as `reader`'s.
void readRecordings(benchmark::State& state, const RecordingSet& recordings, const QString& reader,
                    const std::function<QVector<TranscriptionResult>(WhisperEngine&, const QVector<float>&)>& pass) {
  if (qEnvironmentVariable("BREVIO_REAL_WHISPER_BASE").isEmpty()) {
    state.SkipWithError("BREVIO_REAL_WHISPER_BASE is not set: run ./scripts/test once, which fetches the weights");
    return;
  }
  const Recordings& set = recordings.recordings;
  if (!set) {
    state.SkipWithError(kSpeechMissing);
    return;
  }
  WhisperEngine engine;
  LongSetTally tally;
  for (auto _ : state) {
    for (const bench::LongRecording& recording : *set) {
      QVector<RecognizedSegment> decoded;
      for (const TranscriptionResult& result : pass(engine, recording.meeting.samples)) decoded += result.segments;
      tally.add(recording, dropNonSpeechSegments(decoded, std::nullopt), decoded);
    }
  }
  tally.report(state);
  tally.remember(recordings.name, reader);
}

// Argument: the set (0 the long set, 1 the shorter meetings).
void BM_FinalPassLongSet(benchmark::State& state) {
  readRecordings(state, recordingSetOf(state.range(0)), kOurs, bench::finalPass);
}
BENCHMARK(BM_FinalPassLongSet)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Arguments: the set (0 the long set, 1 the shorter meetings), then the
// prompt rule (0 none, 1 the toolkit's, 2 guarded). The model loads on the
// first recording, inside the timing.
void BM_FinalPassLongSetPromptRule(benchmark::State& state) {
  const PromptRule rule = static_cast<PromptRule>(state.range(1));
  readRecordings(state, recordingSetOf(state.range(0)), readerOf(rule),
                 [rule](WhisperEngine& engine, const QVector<float>& samples) {
                   if (!engine.pipe()) bench::finalPass(engine, samples.mid(0, 16000));
                   return passUnderRule(engine, samples, rule);
                 });
}
BENCHMARK(BM_FinalPassLongSetPromptRule)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Argument of the peer's benchmarks: 0, its default prompt (the text
// before each window); 1, none.
// `argument` is the index of that argument.
bench::PeerPrompt peerPromptOf(const benchmark::State& state, int argument) {
  return state.range(argument) == 0 ? bench::PeerPrompt::previousText : bench::PeerPrompt::none;
}

QString peerOf(const benchmark::State& state, int argument) {
  return kPeers[static_cast<int>(state.range(argument))];
}

// The peer's transcripts of the clips; false (the benchmark skipped with
// the reason) when it could not be had.
bool peerTranscripts(benchmark::State& state, bench::PeerPrompt prompt, const QVector<QVector<float>>& clips,
                     QVector<bench::PeerTranscript>& read) {
  const bench::PeerRun run = bench::runFasterWhisper(clips, prompt);
  if (!run.transcripts) {
    const std::string why = ("faster-whisper is skipped: " + run.failure).toStdString();
    state.SkipWithError(why.c_str());
    return false;
  }
  read = *run.transcripts;
  return true;
}

void BM_FasterWhisperAccuracy(benchmark::State& state) {
  const auto& set = benchmarkSet();
  if (!set) {
    state.SkipWithError(kSpeechMissing);
    return;
  }
  QVector<QVector<float>> clips;
  double audioSeconds = 0;
  for (const Clip& clip : *set) {
    clips << clip.samples;
    audioSeconds += static_cast<double>(clip.samples.size()) / 16000.0;
  }
  QVector<bench::PeerTranscript> read;
  if (!peerTranscripts(state, peerPromptOf(state, 0), clips, read)) return;
  bench::WordErrorTally tally;
  double peerSeconds = 0;
  for (auto _ : state) {
    for (qsizetype i = 0; i < set->size(); ++i) {
      tally.add((*set)[i].group, (*set)[i].words, read[i].text());
      peerSeconds += read[i].seconds;
    }
  }
  tally.report(state);
  remember(QStringLiteral("clips"), peerOf(state, 0), tally);
  state.counters["clips"] = static_cast<double>(set->size());
  state.counters["real_time_factor"] = peerSeconds / audioSeconds;
}
BENCHMARK(BM_FasterWhisperAccuracy)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Arguments: the set (0 the long set, 1 the shorter meetings), then the
// peer's prompt as above.
void BM_FasterWhisperLongSet(benchmark::State& state) {
  const RecordingSet recordings = recordingSetOf(state.range(0));
  const Recordings& set = recordings.recordings;
  if (!set) {
    state.SkipWithError(kSpeechMissing);
    return;
  }
  QVector<QVector<float>> clips;
  for (const bench::LongRecording& recording : *set) clips << recording.meeting.samples;
  QVector<bench::PeerTranscript> read;
  if (!peerTranscripts(state, peerPromptOf(state, 1), clips, read)) return;
  LongSetTally tally;
  for (auto _ : state)
    for (qsizetype i = 0; i < set->size(); ++i) tally.add((*set)[i], read[i].segments, read[i].segments);
  tally.report(state);
  tally.remember(recordings.name, peerOf(state, 1));
}
BENCHMARK(BM_FasterWhisperLongSet)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return brevio::bench::runFinalPassBenchmarks(argc, argv, [] { brevio::bench::installRealWhisperBase(); },
                                               printComparison);
}
