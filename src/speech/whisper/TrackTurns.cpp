#include "speech/whisper/TrackTurns.h"

#include "speech/whisper/SegmentFilter.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

// Shorter runs of one track are taken for noise, echo or overlap, not a turn.
constexpr double kShortestTurn = 0.6;
constexpr float kClearlyLouder = 2.0f;
constexpr float kNoSound = 0.0002f;
// A quiet this long within a sentence's last word is the pause after it; a
// stop consonant's silence inside a word is far shorter.
constexpr double kSentencePause = 0.3;

struct Run {
  int first = 0;  // first and last voiced frame
  int last = 0;
  bool microphone = false;
  int voiced = 0;
};

using Frames = std::vector<std::pair<float, float>>;
using HeardAlone = std::vector<std::optional<bool>>;

// The track that carries the speech in frame `i`: the louder where either
// is above the silence floor; under it, the one the voice measure hears a
// voice on alone (a soft speaker's), if one.
std::optional<bool> carrier(const Frames& frames, const HeardAlone& heardAlone, int i) {
  const auto [mic, system] = frames[std::size_t(i)];
  if (mic >= kSilentLevel || system >= kSilentLevel) return mic > system;
  if (std::size_t(i) < heardAlone.size()) return heardAlone[std::size_t(i)];
  return std::nullopt;
}

QVector<Run> voicedRuns(const Frames& frames, const HeardAlone& heardAlone) {
  QVector<Run> runs;
  for (int i = 0; i < int(frames.size()); ++i) {
    const std::optional<bool> track = carrier(frames, heardAlone, i);
    if (!track) continue;
    const bool microphone = *track;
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

std::pair<int, int> framesOfWord(const RecognizedWord& word, double start, double frameSeconds, int count) {
  const int first = std::clamp(int((word.start - start) / frameSeconds), 0, count);
  const int last = std::clamp(int(std::ceil((word.end - start) / frameSeconds)), first, count);
  return {first, last};
}

bool endsSentence(const QString& word) {
  const QString text = word.trimmed();
  return !text.isEmpty() && QStringLiteral(".?!").contains(text.back());
}

// The frames a sentence's last word is spoken in. The recognizer stretches
// that word's time over the pause after it, often into the next speaker's
// first words, which then outweigh the word itself: its sound ends at the
// first pause after it began.
int endOfSpokenPart(const Frames& frames, const HeardAlone& heardAlone, int first, int last, double frameSeconds) {
  const int pauseFrames = std::max(1, int(kSentencePause / frameSeconds + 0.5));
  const auto silent = [&](int i) { return !carrier(frames, heardAlone, i); };
  int i = first;
  while (i < last && silent(i)) ++i;
  int quiet = 0;
  for (; i < last; ++i) {
    quiet = silent(i) ? quiet + 1 : 0;
    if (quiet >= pauseFrames) return i + 1 - quiet;
  }
  return last;
}

// The track clearly louder under the words themselves, not under the
// segment's whole time: that may reach into the other side's last word,
// before a soft voice the floor does not count says the words.
std::optional<bool> trackUnderQuietWords(const QVector<RecognizedWord>& words,
                                         const std::vector<std::pair<float, float>>& frames, double start,
                                         double frameSeconds) {
  double mic = 0, system = 0;
  int heard = 0;
  for (const RecognizedWord& word : words) {
    const auto [first, last] = framesOfWord(word, start, frameSeconds, int(frames.size()));
    for (int i = first; i < last; ++i, ++heard) {
      mic += frames[std::size_t(i)].first;
      system += frames[std::size_t(i)].second;
    }
  }
  if (heard == 0) return std::nullopt;
  return clearlyLouderTrack(float(mic / heard), float(system / heard));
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

// The turn each word is spoken in: the one with the most voiced frames under
// the word's time. A word over quiet goes with the word before it (the first
// ones with the first voiced word); -1 for all when no word is voiced.
QVector<int> turnsOfWords(const QVector<RecognizedWord>& words, const QVector<TrackTurn>& turns, const Frames& frames,
                          const HeardAlone& heardAlone, double start, double frameSeconds) {
  const int count = int(frames.size());
  QVector<int> chosen(words.size(), -1);
  for (int w = 0; w < words.size(); ++w) {
    QVector<int> voiced(turns.size(), 0);
    const auto [first, wordLast] = framesOfWord(words[w], start, frameSeconds, count);
    const int last =
        endsSentence(words[w].word) ? endOfSpokenPart(frames, heardAlone, first, wordLast, frameSeconds) : wordLast;
    for (int i = first; i < last; ++i) {
      if (!carrier(frames, heardAlone, i)) continue;
      const double middle = start + (i + 0.5) * frameSeconds;
      for (int t = 0; t < turns.size(); ++t)
        if (middle >= turns[t].start && (middle < turns[t].end || t + 1 == turns.size())) ++voiced[t];
    }
    const auto most = std::max_element(voiced.begin(), voiced.end());
    if (*most > 0) chosen[w] = int(most - voiced.begin());
  }
  const auto voicedWord = std::find_if(chosen.begin(), chosen.end(), [](int turn) { return turn >= 0; });
  if (voicedWord == chosen.end()) return chosen;
  int turn = *voicedWord;
  for (int& word : chosen) {
    if (word < 0)
      word = turn;
    else
      turn = word;
  }
  return chosen;
}

}  // namespace

std::optional<bool> clearlyLouderTrack(float mic, float system) {
  if (mic >= kNoSound && mic >= kClearlyLouder * system) return true;
  if (system >= kNoSound && system >= kClearlyLouder * mic) return false;
  return std::nullopt;
}

QVector<TrackTurn> trackTurns(const Frames& frames, double start, double end, double frameSeconds,
                              const HeardAlone& heardAlone) {
  QVector<Run> runs = voicedRuns(frames, heardAlone);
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

QVector<TrackPiece> piecesByWordTrack(const RecognizedSegment& segment, const Frames& frames, double frameSeconds,
                                      const HeardAlone& heardAlone) {
  QVector<RecognizedWord> words;
  for (const RecognizedWord& word : segment.words)
    if (!plainWords(word.word).isEmpty()) words.append(word);
  if (words.isEmpty()) return {};
  const QVector<TrackTurn> turns = trackTurns(frames, segment.start, segment.end, frameSeconds, heardAlone);
  const QVector<int> turnOf = turns.isEmpty() ? QVector<int>(words.size(), -1)
                                              : turnsOfWords(words, turns, frames, heardAlone, segment.start, frameSeconds);
  if (turnOf.first() < 0) return {{segment, trackUnderQuietWords(words, frames, segment.start, frameSeconds)}};
  struct Run {
    int firstWord = 0;
    int lastWord = 0;
    int firstTurn = 0;
    int lastTurn = 0;
  };
  QVector<Run> runs;
  for (int w = 0; w < words.size(); ++w) {
    const int turn = turnOf[w];
    if (!runs.isEmpty() && turns[runs.last().lastTurn].microphone == turns[turn].microphone) {
      runs.last().lastWord = w;
      runs.last().lastTurn = turn;
    } else {
      runs.append({w, w, turn, turn});
    }
  }
  const bool microphone = turns[runs.first().firstTurn].microphone;
  if (runs.size() == 1) return {{segment, microphone}};
  QVector<TrackPiece> pieces;
  for (int r = 0; r < runs.size(); ++r) {
    QStringList texts;
    for (int w = runs[r].firstWord; w <= runs[r].lastWord; ++w) texts += plainWords(words[w].word);
    // A piece holds the time of its turns, so its voice is looked up in
    // the audio its track carried, not in its words' brief times.
    const double from = r == 0 ? segment.start : turns[runs[r].firstTurn].start;
    const double to = r + 1 == runs.size() ? segment.end : turns[runs[r].lastTurn].end;
    const bool track = turns[runs[r].firstTurn].microphone;
    pieces.append({piece(segment, TrackTurn{from, to, track, 0}, texts), track});
  }
  return pieces;
}

}  // namespace brevio
