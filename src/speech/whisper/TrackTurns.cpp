#include "speech/whisper/TrackTurns.h"

#include "speech/whisper/SegmentFilter.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr float kSilentLevel = 0.003f;
// Shorter runs of one track are taken for noise, echo or overlap, not a turn.
constexpr double kShortestTurn = 0.6;

struct Run {
  int first = 0;  // first and last voiced frame
  int last = 0;
  bool microphone = false;
  int voiced = 0;
};

QVector<Run> voicedRuns(const std::vector<std::pair<float, float>>& frames) {
  QVector<Run> runs;
  for (int i = 0; i < int(frames.size()); ++i) {
    const auto [mic, system] = frames[std::size_t(i)];
    if (mic < kSilentLevel && system < kSilentLevel) continue;
    const bool microphone = mic > system;
    if (!runs.isEmpty() && runs.last().microphone == microphone) {
      runs.last().last = i;
      runs.last().voiced += 1;
    } else {
      runs.append({i, i, microphone, 1});
    }
  }
  return runs;
}

// Folds the shortest run below a turn's length into its neighbours until
// every run is a turn; neighbours of one track then become one run.
void absorbShortRuns(QVector<Run>& runs, int shortestFrames) {
  while (runs.size() > 1) {
    const auto shortest =
        std::min_element(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.voiced < b.voiced; });
    if (shortest->voiced >= shortestFrames) return;
    const auto index = int(shortest - runs.begin());
    const int into = index == 0 ? 1 : index - 1;
    Run& keeper = runs[into];
    keeper.first = std::min(keeper.first, shortest->first);
    keeper.last = std::max(keeper.last, shortest->last);
    keeper.voiced += shortest->voiced;
    runs.remove(index);
    for (int i = int(runs.size()) - 1; i > 0; --i) {
      if (runs[i].microphone != runs[i - 1].microphone) continue;
      runs[i - 1].last = runs[i].last;
      runs[i - 1].voiced += runs[i].voiced;
      runs.remove(i);
    }
  }
}

QStringList plainWords(const QString& text) {
  static const QRegularExpression space(QStringLiteral("\\s+"));
  return stripSpecialTokens(text).split(space, Qt::SkipEmptyParts);
}

RecognizedSegment piece(const RecognizedSegment& segment, const TrackTurn& turn, const QStringList& words) {
  RecognizedSegment cut = segment;
  cut.text = QLatin1Char(' ') + words.join(QLatin1Char(' '));
  cut.start = turn.start;
  cut.end = turn.end;
  cut.tokens.clear();
  cut.words.clear();
  return cut;
}

struct WordOnTrack {
  QStringList words;  // the recognizer word's plain words
  double start = 0;
  double end = 0;
  std::optional<bool> microphone;  // none: both tracks silent under it
  double voiced = 0;               // seconds in which its track carried it
};

// The word with the track that carries the voice between its segment
// times: the louder of the two over the frames under it, or none when both
// stay silent.
WordOnTrack onTrack(QStringList words, double start, double end, const std::vector<std::pair<float, float>>& frames,
                    double from, double to, double frameSeconds) {
  WordOnTrack word{std::move(words), start, end, std::nullopt, 0};
  const int count = int(frames.size());
  const int first = std::clamp(int(from / frameSeconds), 0, count);
  const int last = std::clamp(int(std::ceil(to / frameSeconds)), first, count);
  if (last <= first) return word;
  double mic = 0;
  double system = 0;
  for (int i = first; i < last; ++i) {
    mic += double(frames[std::size_t(i)].first) * frames[std::size_t(i)].first;
    system += double(frames[std::size_t(i)].second) * frames[std::size_t(i)].second;
  }
  mic = std::sqrt(mic / (last - first));
  system = std::sqrt(system / (last - first));
  if (mic < kSilentLevel && system < kSilentLevel) return word;
  word.microphone = mic > system;
  for (int i = first; i < last; ++i) {
    const auto [frameMic, frameSystem] = frames[std::size_t(i)];
    const float carried = *word.microphone ? frameMic : frameSystem;
    const float other = *word.microphone ? frameSystem : frameMic;
    if (carried >= kSilentLevel && carried > other) word.voiced += frameSeconds;
  }
  return word;
}

// Silent words take the track of the word before them; leading ones that of
// the first voiced word. False when no word is voiced.
bool fillSilentWords(QVector<WordOnTrack>& words) {
  const auto voiced = std::find_if(words.begin(), words.end(), [](const WordOnTrack& w) { return w.microphone.has_value(); });
  if (voiced == words.end()) return false;
  std::optional<bool> track = voiced->microphone;
  for (WordOnTrack& word : words) {
    if (word.microphone)
      track = word.microphone;
    else
      word.microphone = track;
  }
  return true;
}

struct WordRun {
  int first = 0;  // word indices
  int last = 0;
  bool microphone = false;
};

QVector<WordRun> wordRuns(const QVector<WordOnTrack>& words) {
  QVector<WordRun> runs;
  for (int i = 0; i < words.size(); ++i) {
    if (!runs.isEmpty() && runs.last().microphone == *words[i].microphone)
      runs.last().last = i;
    else
      runs.append({i, i, *words[i].microphone});
  }
  return runs;
}

// Folds runs voiced for less than a turn into the run before them (the
// first into the one after) until every run is a turn or one run is left.
void absorbShortWordRuns(QVector<WordRun>& runs, const QVector<WordOnTrack>& words) {
  const auto voiced = [&](const WordRun& run) {
    double seconds = 0;
    for (int w = run.first; w <= run.last; ++w) seconds += words[w].voiced;
    return seconds;
  };
  for (bool folded = true; folded && runs.size() > 1;) {
    folded = false;
    for (int i = 0; i < runs.size() && runs.size() > 1; ++i) {
      if (voiced(runs[i]) >= kShortestTurn - 1e-9) continue;
      const int into = i == 0 ? 1 : i - 1;
      runs[into].first = std::min(runs[into].first, runs[i].first);
      runs[into].last = std::max(runs[into].last, runs[i].last);
      runs.remove(i);
      for (int j = int(runs.size()) - 1; j > 0; --j) {
        if (runs[j].microphone != runs[j - 1].microphone) continue;
        runs[j - 1].last = runs[j].last;
        runs.remove(j);
      }
      folded = true;
      break;
    }
  }
}

}  // namespace

QVector<TrackTurn> trackTurns(const std::vector<std::pair<float, float>>& frames, double start, double end,
                              double frameSeconds) {
  QVector<Run> runs = voicedRuns(frames);
  absorbShortRuns(runs, int(kShortestTurn / frameSeconds + 0.5));
  QVector<TrackTurn> turns;
  for (int i = 0; i < runs.size(); ++i) {
    // A turn reaches to the middle of the quiet between it and its neighbours.
    const double from =
        i == 0 ? start : start + frameSeconds * (runs[i - 1].last + 1 + runs[i].first) / 2.0;
    const double to =
        i + 1 == runs.size() ? end : start + frameSeconds * (runs[i].last + 1 + runs[i + 1].first) / 2.0;
    turns.append({from, to, runs[i].microphone, runs[i].voiced * frameSeconds});
  }
  return turns;
}

QVector<RecognizedSegment> splitAtTurns(const RecognizedSegment& segment, const QVector<TrackTurn>& turns) {
  if (turns.size() < 2) return {segment};
  QVector<QStringList> shares(turns.size());
  if (!segment.words.isEmpty()) {
    for (const RecognizedWord& word : segment.words) {
      const double middle = (word.start + word.end) / 2;
      int turn = 0;
      while (turn + 1 < turns.size() && middle >= turns[turn].end) ++turn;
      shares[turn].append(plainWords(word.word));
    }
  } else {
    const QStringList words = plainWords(segment.text);
    if (words.size() < 2) return {segment};
    double total = 0;
    for (const TrackTurn& turn : turns) total += turn.voiced;
    double reached = 0;
    int turn = 0;
    for (int i = 0; i < words.size(); ++i) {
      const double place = (i + 0.5) / double(words.size()) * total;
      while (turn + 1 < turns.size() && place >= reached + turns[turn].voiced) reached += turns[turn++].voiced;
      shares[turn].append(words[i]);
    }
  }
  QVector<RecognizedSegment> pieces;
  for (int i = 0; i < turns.size(); ++i)
    if (!shares[i].isEmpty()) pieces.append(piece(segment, turns[i], shares[i]));
  if (pieces.size() < 2) return {segment};
  return pieces;
}

QVector<TrackPiece> piecesByWordTrack(const RecognizedSegment& segment,
                                      const std::vector<std::pair<float, float>>& frames, double frameSeconds) {
  QVector<WordOnTrack> words;
  for (const RecognizedWord& word : segment.words) {
    QStringList plain = plainWords(word.word);
    if (plain.isEmpty()) continue;
    words.append(onTrack(std::move(plain), word.start, word.end, frames, word.start - segment.start,
                         word.end - segment.start, frameSeconds));
  }
  if (words.isEmpty()) return {};
  if (!fillSilentWords(words)) return {{segment, std::nullopt}};
  QVector<WordRun> runs = wordRuns(words);
  absorbShortWordRuns(runs, words);
  if (runs.size() == 1) return {{segment, runs.first().microphone}};
  QVector<TrackPiece> pieces;
  for (int i = 0; i < runs.size(); ++i) {
    QStringList texts;
    for (int w = runs[i].first; w <= runs[i].last; ++w) texts += words[w].words;
    // A piece reaches to the middle of the quiet between it and its neighbours.
    const double from = i == 0 ? segment.start : (words[runs[i - 1].last].end + words[runs[i].first].start) / 2;
    const double to =
        i + 1 == runs.size() ? segment.end : (words[runs[i].last].end + words[runs[i + 1].first].start) / 2;
    pieces.append({piece(segment, TrackTurn{from, to, runs[i].microphone, 0}, texts), runs[i].microphone});
  }
  return pieces;
}

}  // namespace brevio
