// Words read wrong by the meeting's final pass against faster-whisper, the
// widely used CPU peer, over the very recordings of the real-weights
// recognition tests' tables (RecognitionCases.h), read in one run: what is
// not speech, alone and after speech (noise of several colours, hum, chords,
// clicks, breathing, breath bursts, a quiet room, and on base a room's
// babble, which the tests leave to base); closings after a pause and before
// a long silence; speech running straight into steady sound or out of it;
// openings of noise or German; English closings after German; meetings that
// change language; single sentences in another language; and meetings held
// in German, one speaker or two taking turns, closed by an English goodbye. Every table's
// cases are read, those the tests leave off the large model by default too.
// Ours reads each recording as the tests do (the engine's final pass, the
// segments that hold speech kept); the peer with its default prompt (the
// text before each window) and without (FasterWhisperPeer.h). Where nothing
// is said, every word read is wrong. The run ends on a table of the words
// read wrong by group, ours against the peer's better mode in that group.
// BREVIO_BENCH_SHOW_TEXT prints what each reading read.
//
// --checkpoint=large runs it on large-v3-turbo (BREVIO_REAL_WHISPER_LARGE)
// instead of base (BREVIO_REAL_WHISPER_BASE); ./scripts/test exports both.
// Needs espeak-ng and sox; the peer python3-venv.
//   build/bench/bench_recognition_cases [--checkpoint=large]
#include "CheckpointArgument.h"
#include "FasterWhisperPeer.h"
#include "FinalPassBenchSupport.h"
#include "WordErrorTally.h"
#include "speech/whisper/RecognitionCases.h"
#include "speech/whisper/SegmentFilter.h"
#include "speech/whisper/WhisperEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

using namespace brevio;

constexpr const char* kSoundsMissing = "espeak-ng or sox is missing";

const bench::PublishedCheckpoint*& chosenCheckpoint() {
  static const bench::PublishedCheckpoint* chosen = &bench::kBaseCheckpoint;
  return chosen;
}
const bench::PublishedCheckpoint& checkpoint() { return *chosenCheckpoint(); }
bool onBase() { return chosenCheckpoint() == &bench::kBaseCheckpoint; }

// One recording of a test's table and the group (the table) it counts in.
struct Case {
  QString group;
  QString name;
  test::Recording recording;
};

// The groups, in the order the table shows them.
const QStringList kGroups{QStringLiteral("non-speech alone"),
                          QStringLiteral("non-speech after speech"),
                          QStringLiteral("closings"),
                          QStringLiteral("steady sound beside speech"),
                          QStringLiteral("openings"),
                          QStringLiteral("English closings after German"),
                          QStringLiteral("meetings that change language"),
                          QStringLiteral("sentences in another language"),
                          QStringLiteral("meetings in German")};

template <class Item>
std::vector<Item> joined(std::initializer_list<std::vector<Item>> lists) {
  std::vector<Item> all;
  for (const std::vector<Item>& list : lists) all.insert(all.end(), list.begin(), list.end());
  return all;
}

// Adds a case per item of `items`, its recording made by `record`; false
// when one could not be made.
template <class Item, class Record>
bool addCases(QVector<Case>& cases, const QString& group, const std::vector<Item>& items, Record record) {
  for (const Item& item : items) {
    const auto recording = record(item);
    if (!recording) return false;
    cases.push_back({group, QString::fromUtf8(item.name), *recording});
  }
  return true;
}

std::optional<test::Recording> alone(const test::NonSpeech& kind) {
  const auto sound = kind.make();
  if (!sound) return std::nullopt;
  return test::Recording{*sound, {}};
}

std::optional<test::Recording> afterSpeech(const test::NonSpeech& kind) {
  const auto sound = kind.make();
  if (!sound) return std::nullopt;
  return test::speechThenSound(*sound);
}

std::optional<QVector<Case>> makeCases() {
  const std::vector<test::NonSpeech> kinds =
      onBase() ? joined({test::nonSpeechKinds(), test::baseNonSpeechKinds(), test::breathKinds()})
               : joined({test::nonSpeechKinds(), test::breathKinds()});
  QVector<Case> cases;
  const bool made =
      addCases(cases, kGroups[0], kinds, alone) && addCases(cases, kGroups[1], kinds, afterSpeech) &&
      addCases(cases, kGroups[2],
               joined({test::closingsAfterAPause(), test::moreClosingsAfterAPause(), test::closingsBeforeALongSilence()}),
               test::closingRecording) &&
      addCases(cases, kGroups[3], test::steadySounds(), test::steadySoundRecording) &&
      addCases(cases, kGroups[4], joined({test::meetingOpenings(), test::moreMeetingOpenings()}),
               test::openingRecording) &&
      addCases(cases, kGroups[5], joined({test::englishClosingsAfterGerman(), test::moreEnglishClosingsAfterGerman()}),
               test::englishClosingRecording) &&
      addCases(cases, kGroups[6], joined({test::meetingsThatChangeLanguage(), test::moreMeetingsThatChangeLanguage()}),
               test::languageChangeRecording) &&
      addCases(cases, kGroups[7], test::sentencesInAnotherLanguage(), test::sentenceRecording) &&
      addCases(cases, kGroups[8], test::meetingsInGerman(), test::languageChangeRecording);
  if (!made) return std::nullopt;
  return cases;
}

const std::optional<QVector<Case>>& benchmarkCases() {
  static const std::optional<QVector<Case>> cases = makeCases();
  return cases;
}

// The readers, in the order the table shows them.
const QString kOurs = QStringLiteral("ours");
const QStringList kPeers{QStringLiteral("fw prompt"), QStringLiteral("fw no prompt")};

// A reader's words wrong, by group and by case ("group/case").
struct Reading {
  bench::WordErrorTally byGroup;
  bench::WordErrorTally byCase;

  void add(const Case& c, const QString& heard) {
    byGroup.add(c.group, c.recording.said, heard);
    byCase.add(c.group + u'/' + c.name, c.recording.said, heard);
  }
};

std::map<QString, Reading>& readings() {
  static std::map<QString, Reading> byReader;
  return byReader;
}

// The transcript the tests judge: the kept segments' text.
QString transcriptOf(const QVector<TranscriptionResult>& results) {
  QString text;
  for (const TranscriptionResult& result : dropNonSpeechSegments(results, std::nullopt))
    for (const RecognizedSegment& segment : result.segments) text += stripSpecialTokens(segment.text) + u' ';
  return text.simplified();
}

// The cases, or the benchmark skipped with the reason.
const QVector<Case>* casesOrSkip(benchmark::State& state) {
  if (qEnvironmentVariable(checkpoint().variable).isEmpty()) {
    const std::string why =
        std::string(checkpoint().variable) + " is not set: run ./scripts/test once, which fetches the weights";
    state.SkipWithError(why.c_str());
    return nullptr;
  }
  const auto& cases = benchmarkCases();
  if (!cases) {
    state.SkipWithError(kSoundsMissing);
    return nullptr;
  }
  return &*cases;
}

void BM_OursOnTheTestsCases(benchmark::State& state) {
  const QVector<Case>* cases = casesOrSkip(state);
  if (!cases) return;
  WhisperEngine engine;
  Reading reading;
  for (auto _ : state) {
    reading = {};
    for (const Case& c : *cases) reading.add(c, transcriptOf(bench::finalPass(engine, c.recording.samples)));
  }
  reading.byGroup.report(state);
  readings()[kOurs] = reading;
}
BENCHMARK(BM_OursOnTheTestsCases)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Argument: the peer's prompt, 0 its default (the text before each window), 1 none.
void BM_PeerOnTheTestsCases(benchmark::State& state) {
  const QVector<Case>* cases = casesOrSkip(state);
  if (!cases) return;
  QVector<QVector<float>> clips;
  for (const Case& c : *cases) clips << c.recording.samples;
  const bench::PeerPrompt prompt = state.range(0) == 0 ? bench::PeerPrompt::previousText : bench::PeerPrompt::none;
  Reading reading;
  for (auto _ : state) {
    const bench::PeerRun run = bench::runFasterWhisper(clips, prompt, QString::fromLatin1(checkpoint().peer));
    if (!run.transcripts) {
      const std::string why = ("faster-whisper is skipped: " + run.failure).toStdString();
      state.SkipWithError(why.c_str());
      return;
    }
    for (qsizetype i = 0; i < cases->size(); ++i) reading.add((*cases)[i], (*run.transcripts)[i].text());
  }
  reading.byGroup.report(state);
  readings()[kPeers[int(state.range(0))]] = reading;
}
BENCHMARK(BM_PeerOnTheTestsCases)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A reader's words wrong and said in `group`.
bench::WordErrorTally::Count countOf(const QString& reader, const QString& group) {
  return readings().count(reader) ? readings()[reader].byGroup.counts().value(group) : bench::WordErrorTally::Count{};
}

// Words wrong per hundred said; where nothing was said, the words read.
double figureOf(const bench::WordErrorTally::Count& count) {
  return count.words > 0 ? 100.0 * count.edits / count.words : count.edits;
}

QString shown(const bench::WordErrorTally::Count& count) {
  return count.words > 0 ? QString::number(figureOf(count), 'f', 1) + u'%'
                         : QString::number(count.edits, 'f', 0) + QStringLiteral(" words");
}

void printCase(const QString& key) {
  std::printf("  %-72s", qPrintable(key));
  for (const QString& reader : QStringList{kOurs} + kPeers) {
    const auto& counts = readings()[reader].byCase.counts();
    std::printf(" %12s", counts.contains(key) ? qPrintable(QString::number(counts[key].edits, 'f', 0)) : "-");
  }
  std::printf("\n");
}

// Ours, each peer mode, and ours less the peer's better mode, by group
// (points: words wrong per hundred said, or words read where none were said).
void printTable() {
  if (!readings().count(kOurs)) return;
  std::printf("\n%s: words read wrong by group, the tests' recordings (fw: faster-whisper)\n%-32s %7s", checkpoint().name,
              "group", "said");
  for (const QString& reader : QStringList{kOurs} + kPeers) std::printf(" %12s", qPrintable(reader));
  std::printf(" %12s\n", "ours-better");
  for (const QString& group : kGroups) {
    const bench::WordErrorTally::Count ours = countOf(kOurs, group);
    std::printf("%-32s %7.0f %12s", qPrintable(group), ours.words, qPrintable(shown(ours)));
    double better = INFINITY;
    for (const QString& peer : kPeers) {
      const bench::WordErrorTally::Count count = countOf(peer, group);
      std::printf(" %12s", readings().count(peer) ? qPrintable(shown(count)) : "-");
      if (readings().count(peer)) better = std::min(better, figureOf(count));
    }
    if (std::isinf(better)) std::printf(" %12s\n", "-");
    else std::printf(" %+12.1f\n", figureOf(ours) - better);
  }
  if (!qEnvironmentVariableIsSet("BREVIO_BENCH_SHOW_TEXT")) return;
  std::printf("\nwords wrong by case (ours, fw prompt, fw no prompt)\n");
  const auto& counts = readings()[kOurs].byCase.counts();
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.key() != QStringLiteral("all")) printCase(it.key());
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!brevio::bench::takeCheckpointArgument(argc, argv, chosenCheckpoint())) {
    std::fprintf(stderr, "bench_recognition_cases: --checkpoint is base or large\n");
    return 2;
  }
  return brevio::bench::runFinalPassBenchmarks(
      argc, argv, [] { brevio::bench::installRealWhisper(checkpoint().variable, checkpoint().variant); }, printTable);
}
