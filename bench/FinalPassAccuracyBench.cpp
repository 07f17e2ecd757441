// Accuracy and speed of the meeting final pass on Whisper base's published
// weights, read in one run: the share of words read wrong (word error rate)
// over a set of espeak-ng voices, recorded human prompts and two longer
// recordings joined from prompts (so several 30 s windows and their seams
// run), beside the pass's wall time per second of audio.
//
// Needs BREVIO_REAL_WHISPER_BASE (./scripts/test exports it), espeak-ng,
// ffmpeg and Debian's asterisk-core-sounds-en(-g722).
#include "FinalPassBenchSupport.h"
#include "platform/whisper/RecordedSpeech.h"
#include "speech/whisper/SegmentFilter.h"
#include "speech/whisper/SpokenAudio.h"
#include "speech/whisper/WhisperEngine.h"
#include "support/WordErrorRate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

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

// The transcript the meeting controller keeps: the pass's results with the
// non-speech segments dropped.
QString transcriptOf(const QVector<TranscriptionResult>& results) {
  QString text;
  for (const TranscriptionResult& result : dropNonSpeechSegments(results, std::nullopt)) text += result.text + u' ';
  return text;
}

struct Tally {
  double edits = 0;
  double words = 0;
  double rate() const { return words > 0 ? edits / words : 0; }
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
  bench::finalPass(engine, set->front().samples);  // the model loads once, outside the timing
  double passSeconds = 0;
  QMap<QString, Tally> tallies;
  for (auto _ : state) {
    tallies.clear();
    for (const Clip& clip : *set) {
      QElapsedTimer timer;
      timer.start();
      const QVector<TranscriptionResult> results = bench::finalPass(engine, clip.samples);
      passSeconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
      const QString heard = transcriptOf(results);
      const auto said = static_cast<double>(test::normalizedWords(clip.words).size());
      // The set's rate weighs each clip by its words: wrong words over all words.
      const double edits = test::wordErrorRate(clip.words, heard) * said;
      for (const QString& group : {clip.group, QStringLiteral("all")}) {
        tallies[group].edits += edits;
        tallies[group].words += said;
      }
      if (qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT"))
        std::fprintf(stderr, "[%s %.0f/%.0f] %s\n  heard: %s\n", qPrintable(clip.group), edits, said,
                     qPrintable(clip.words), qPrintable(heard));
    }
  }
  for (auto it = tallies.cbegin(); it != tallies.cend(); ++it)
    state.counters["wer_" + it.key().toStdString()] = it.value().rate();
  state.counters["clips"] = static_cast<double>(set->size());
  state.counters["words"] = tallies.value(QStringLiteral("all")).words;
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

int main(int argc, char** argv) { return brevio::bench::runFinalPassBenchmarks(argc, argv, installRealBaseModel); }
