// Accuracy and speed of the meeting final pass on Whisper base's published
// weights, read in one run: the share of words read wrong (word error rate)
// over a set of espeak-ng voices, recorded human prompts and two longer
// recordings joined from prompts (so several 30 s windows and their seams
// run), beside the pass's wall time per second of audio.
//
// Needs BREVIO_REAL_WHISPER_BASE (./scripts/test exports it), espeak-ng,
// ffmpeg and Debian's asterisk-core-sounds-en(-g722).
#include "platform/whisper/RecordedSpeech.h"
#include "speech/whisper/SegmentFilter.h"
#include "speech/whisper/SpokenAudio.h"
#include "speech/whisper/WhisperEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace brevio;

struct Clip {
  QString group;  // "espeak", "human" or "joined"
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
  return set;
}

// Words compared as spoken: case and punctuation aside, each digit as its word
// ("500" and "5-0-0" read five zero zero), so "2" and "two" agree.
QStringList spokenWords(const QString& text) {
  static const QStringList digits{QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two"),
                                  QStringLiteral("three"), QStringLiteral("four"), QStringLiteral("five"),
                                  QStringLiteral("six"), QStringLiteral("seven"), QStringLiteral("eight"),
                                  QStringLiteral("nine")};
  QStringList words;
  for (const QString& word : normalizedWords(text)) {
    const bool allDigits = std::all_of(word.begin(), word.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!allDigits) {
      words << word;
      continue;
    }
    for (QChar c : word) words << digits[c.unicode() - u'0'];
  }
  return words;
}

// Substitutions, insertions and deletions that turn `heard` into `said`.
qsizetype wordEdits(const QStringList& said, const QStringList& heard) {
  std::vector<qsizetype> row(static_cast<size_t>(heard.size()) + 1);
  for (size_t j = 0; j < row.size(); ++j) row[j] = static_cast<qsizetype>(j);
  for (qsizetype i = 1; i <= said.size(); ++i) {
    qsizetype diagonal = row[0];
    row[0] = i;
    for (qsizetype j = 1; j <= heard.size(); ++j) {
      const qsizetype above = row[static_cast<size_t>(j)];
      const qsizetype substitution = diagonal + (said[i - 1] == heard[j - 1] ? 0 : 1);
      row[static_cast<size_t>(j)] = std::min({substitution, above + 1, row[static_cast<size_t>(j - 1)] + 1});
      diagonal = above;
    }
  }
  return row.back();
}

// The transcript the meeting controller keeps: the pass's results with the
// non-speech segments dropped.
QString transcriptOf(const QVector<TranscriptionResult>& results) {
  QString text;
  for (const TranscriptionResult& result : dropNonSpeechSegments(results, std::nullopt)) text += result.text + u' ';
  return text;
}

QVector<TranscriptionResult> finalPass(WhisperEngine& engine, const QVector<float>& samples) {
  bool done = false;
  QVector<TranscriptionResult> results;
  auto run = [&]() -> QCoro::Task<void> {
    results = co_await engine.runFinalPass(trackInMemory(samples), false, MeetingEngine::whisper, false);
    done = true;
  };
  auto task = run();
  while (!done) QTest::qWait(5);
  return results;
}

struct Tally {
  qsizetype edits = 0;
  qsizetype words = 0;
  double rate() const { return words > 0 ? static_cast<double>(edits) / static_cast<double>(words) : 0; }
};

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
  finalPass(engine, set->front().samples);  // the model loads once, outside the timing
  double passSeconds = 0;
  QMap<QString, Tally> tallies;
  for (auto _ : state) {
    tallies.clear();
    for (const Clip& clip : *set) {
      QElapsedTimer timer;
      timer.start();
      const QVector<TranscriptionResult> results = finalPass(engine, clip.samples);
      passSeconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
      const QStringList said = spokenWords(clip.words);
      const QStringList heard = spokenWords(transcriptOf(results));
      const qsizetype edits = wordEdits(said, heard);
      for (const QString& group : {clip.group, QStringLiteral("all")}) {
        tallies[group].edits += edits;
        tallies[group].words += said.size();
      }
      if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT"))
        std::fprintf(stderr, "[%s %lld/%lld] %s\n  heard: %s\n", qPrintable(clip.group), static_cast<long long>(edits),
                     static_cast<long long>(said.size()), qPrintable(said.join(u' ')), qPrintable(heard.join(u' ')));
    }
  }
  for (auto it = tallies.cbegin(); it != tallies.cend(); ++it)
    state.counters["wer_" + it.key().toStdString()] = it.value().rate();
  state.counters["clips"] = static_cast<double>(set->size());
  state.counters["words"] = static_cast<double>(tallies.value(QStringLiteral("all")).words);
  state.counters["audio_seconds"] = audioSeconds;
  state.counters["real_time_factor"] = passSeconds / (static_cast<double>(state.iterations()) * audioSeconds);
}
BENCHMARK(BM_FinalPassAccuracy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Whisper base's published weights as the base variant's model folder.
void installRealBaseModel() {
  const QString hub = qEnvironmentVariable("BREVIO_REAL_WHISPER_BASE");
  if (hub.isEmpty()) return;
  const QDir folder(whisperModelFolder(QString::fromLatin1(kWhisperBase)));
  QDir().mkpath(folder.path());
  for (const char* name : {"config.json", "generation_config.json", "tokenizer.json", "model.safetensors"})
    QFile::link(QDir(hub).filePath(QLatin1String(name)), folder.filePath(QLatin1String(name)));
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home(QStringLiteral("/tmp/brevio-bench-XXXXXX"));
  qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
  QCoreApplication app(argc, argv);
  installRealBaseModel();
  // Decide the compute kind up front: no background rebuild during timing.
  ModelLoadCoordinator::shared().recordPipeline(QString::fromLatin1(kWhisperBase), PipeCompute::ane, std::nullopt);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
