#include "platform/speech/whisper/SqueezedQuiet.h"

#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WhisperTranscriber.h"

#include <algorithm>
#include <iterator>

namespace brevio::whisper {

namespace {

std::size_t sampleAt(double seconds, std::size_t count) {
  return std::min(count, static_cast<std::size_t>(std::max(0.0, seconds) * kSampleRate));
}

double secondsOf(std::size_t samples) { return static_cast<double>(samples) / kSampleRate; }

// Under this much voice what is said after a long quiet is a short reply or
// a closing ("Thank you."), whose language the model reads as a guess: with
// a second of quiet before it, sharing its window with the speech before,
// it can be read in that speech's language or taken for noise, and with the
// quiet it had in the recording it is read as it would be there. A longer
// bound keeps more quiets whole, each a window more (bench/README.md).
constexpr double kShortReply = 1.0;

// The run of the recording kept whole round some voice, in seconds.
struct Run {
  double from;
  double to;
  double voiceFrom;
  double voiceTo;
};

}  // namespace

std::size_t SqueezedQuiet::pieceAt(double squeezedSeconds, bool endOfSomething) const {
  const double at = squeezedSeconds * kSampleRate;
  const auto after = [endOfSomething](double value, const Piece& p) {
    const double from = static_cast<double>(p.squeezedFrom);
    return endOfSomething ? value <= from : value < from;
  };
  const auto piece = std::upper_bound(pieces.begin(), pieces.end(), at, after);
  return piece == pieces.begin() ? 0 : static_cast<std::size_t>(piece - pieces.begin()) - 1;
}

double SqueezedQuiet::originalSeconds(double squeezedSeconds, bool endOfSomething) const {
  if (pieces.empty()) return squeezedSeconds;
  const Piece& piece = pieces[pieceAt(squeezedSeconds, endOfSomething)];
  const double at = squeezedSeconds * kSampleRate;
  return (static_cast<double>(piece.originalFrom) + (at - static_cast<double>(piece.squeezedFrom))) / kSampleRate;
}

// A word's times come from where the model looked as it read it. The first
// word of a window takes in the quiet before it, so a closing after a long
// quiet can start in the quiet kept of the piece before; the last word of a
// sentence can run on into the quiet kept of the next. Where it ends is
// where it was heard: the word is the piece's whose voice its end reaches,
// the latest such, else the piece it starts in.
void SqueezedQuiet::keepInOnePiece(RecognizedWord& word) const {
  const std::size_t first = pieceAt(word.start);
  const std::size_t last = pieceAt(word.end, true);
  if (first >= last) return;
  std::size_t heardIn = first;
  for (std::size_t i = first + 1; i <= last; ++i)
    if (word.end > secondsOf(pieces[i].squeezedFrom + pieces[i].voiceFrom)) heardIn = i;
  const Piece& piece = pieces[heardIn];
  word.start = std::max(word.start, secondsOf(piece.squeezedFrom));
  word.end = std::min(word.end, secondsOf(piece.squeezedFrom + piece.length));
}

void SqueezedQuiet::restoreTimeline(QVector<RecognizedSegment>& segments) const {
  if (pieces.empty()) return;
  for (RecognizedSegment& segment : segments) {
    for (RecognizedWord& word : segment.words) keepInOnePiece(word);
    double start = originalSeconds(segment.start);
    double end = originalSeconds(segment.end, true);
    if (!segment.words.isEmpty()) {
      // The model's timestamps round a sentence may fall in the quiet kept
      // of the piece before its words or of the one after them.
      const std::size_t first = pieceAt(segment.words.front().start);
      const std::size_t last = pieceAt(segment.words.back().end, true);
      if (pieceAt(segment.start) < first) start = secondsOf(pieces[first].originalFrom);
      if (pieceAt(segment.end, true) > last) end = secondsOf(pieces[last].originalFrom + pieces[last].length);
    }
    segment.start = start;
    segment.end = end;
    for (RecognizedWord& word : segment.words) {
      word.start = originalSeconds(word.start);
      word.end = originalSeconds(word.end, true);
    }
  }
}

std::vector<double> SqueezedQuiet::shortenedQuiets() const {
  std::vector<double> joints;
  for (std::size_t i = 1; i < pieces.size(); ++i) joints.push_back(secondsOf(pieces[i].squeezedFrom));
  return joints;
}

std::vector<VoicedSpan> SqueezedQuiet::squeezedStretches(const std::vector<VoicedSpan>& recordingStretches) const {
  if (pieces.empty()) return recordingStretches;
  std::vector<VoicedSpan> moved;
  moved.reserve(recordingStretches.size());
  auto piece = pieces.begin();
  for (const VoicedSpan& span : recordingStretches) {
    while (std::next(piece) != pieces.end() && secondsOf(std::next(piece)->originalFrom) <= span.start) ++piece;
    const double shift = secondsOf(piece->squeezedFrom) - secondsOf(piece->originalFrom);
    const double pieceEnd = secondsOf(piece->squeezedFrom + piece->length);
    const double start = std::clamp(span.start + shift, secondsOf(piece->squeezedFrom), pieceEnd);
    moved.push_back({start, std::clamp(span.end + shift, start, pieceEnd)});
  }
  return moved;
}

SqueezedQuiet squeezeQuiet(const std::vector<float>& samples, double kept) {
  return squeezeQuiet(samples, kept,
                      kept > 0 ? voicedStretches(samples, 0, secondsOf(samples.size())) : std::vector<VoicedSpan>{});
}

SqueezedQuiet squeezeQuiet(const std::vector<float>& samples, double kept, const std::vector<VoicedSpan>& voiced) {
  SqueezedQuiet squeezed;
  const double total = secondsOf(samples.size());
  if (kept <= 0 || voiced.empty()) {
    squeezed.samples = samples;
    return squeezed;
  }
  // The runs kept: from the recording's start to half of `kept` into the
  // first long quiet, from half of it before the voice after that quiet to
  // half into the next, and so on to the recording's end. A short reply
  // keeps the whole quiet before it.
  std::vector<Run> runs{{0, total, voiced.front().start, voiced.front().end}};
  for (std::size_t i = 1; i < voiced.size();) {
    std::size_t next = i;
    double voice = 0;
    do {
      voice += voiced[next].end - voiced[next].start;
      ++next;
    } while (next < voiced.size() && voiced[next].start - voiced[next - 1].end < 2 * kept);
    const bool longQuietBefore = voiced[i].start - voiced[i - 1].end >= 2 * kept;
    if (longQuietBefore && voice >= kShortReply) {
      runs.back().to = voiced[i - 1].end + kept / 2;
      runs.push_back({voiced[i].start - kept / 2, total, voiced[i].start, voiced[i].end});
    }
    runs.back().voiceTo = voiced[next - 1].end;
    i = next;
  }
  for (const Run& run : runs) {
    const std::size_t from = sampleAt(run.from, samples.size());
    const std::size_t to = sampleAt(run.to, samples.size());
    if (to <= from) continue;
    const std::size_t voiceFrom = std::clamp(sampleAt(run.voiceFrom, samples.size()), from, to) - from;
    const std::size_t voiceTo = std::clamp(sampleAt(run.voiceTo, samples.size()), from, to) - from;
    squeezed.pieces.push_back({squeezed.samples.size(), from, to - from, voiceFrom, voiceTo});
    squeezed.samples.insert(squeezed.samples.end(), samples.begin() + static_cast<long>(from),
                            samples.begin() + static_cast<long>(to));
  }
  return squeezed;
}

}  // namespace brevio::whisper
