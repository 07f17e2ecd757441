#include "speech/whisper/TrackTurns.h"

#include "speech/whisper/SegmentFilter.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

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

}  // namespace brevio
