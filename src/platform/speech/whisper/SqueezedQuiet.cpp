#include "platform/speech/whisper/SqueezedQuiet.h"

#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WhisperTranscriber.h"

#include <algorithm>

namespace brevio::whisper {

namespace {

std::size_t sampleAt(double seconds, std::size_t count) {
  return std::min(count, static_cast<std::size_t>(std::max(0.0, seconds) * kSampleRate));
}

}  // namespace

double SqueezedQuiet::originalSeconds(double squeezedSeconds) const {
  if (pieces.empty()) return squeezedSeconds;
  const double at = squeezedSeconds * kSampleRate;
  auto piece = std::upper_bound(pieces.begin(), pieces.end(), at,
                                [](double value, const Piece& p) { return value < static_cast<double>(p.squeezedFrom); });
  if (piece != pieces.begin()) --piece;
  return (static_cast<double>(piece->originalFrom) + (at - static_cast<double>(piece->squeezedFrom))) / kSampleRate;
}

void SqueezedQuiet::restoreTimeline(QVector<RecognizedSegment>& segments) const {
  if (pieces.empty()) return;
  for (RecognizedSegment& segment : segments) {
    segment.start = originalSeconds(segment.start);
    segment.end = originalSeconds(segment.end);
    for (RecognizedWord& word : segment.words) {
      word.start = originalSeconds(word.start);
      word.end = originalSeconds(word.end);
    }
  }
}

SqueezedQuiet squeezeQuiet(const std::vector<float>& samples, double kept) {
  SqueezedQuiet squeezed;
  const double total = static_cast<double>(samples.size()) / kSampleRate;
  const std::vector<VoicedSpan> voiced = kept > 0 ? voicedStretches(samples, 0, total) : std::vector<VoicedSpan>{};
  if (voiced.empty()) {
    squeezed.samples = samples;
    return squeezed;
  }
  // The runs kept, in the recording's seconds: each voiced stretch with up
  // to half of `kept` of the quiet on either side of it, joined where the
  // quiet between two is no longer than `kept`.
  std::vector<VoicedSpan> runs;
  for (const VoicedSpan& span : voiced) {
    const VoicedSpan run{std::max(0.0, span.start - kept / 2), std::min(total, span.end + kept / 2)};
    if (!runs.empty() && run.start <= runs.back().end)
      runs.back().end = run.end;
    else
      runs.push_back(run);
  }
  for (const VoicedSpan& run : runs) {
    const std::size_t from = sampleAt(run.start, samples.size());
    const std::size_t to = sampleAt(run.end, samples.size());
    if (to <= from) continue;
    squeezed.pieces.push_back({squeezed.samples.size(), from, to - from});
    squeezed.samples.insert(squeezed.samples.end(), samples.begin() + static_cast<long>(from),
                            samples.begin() + static_cast<long>(to));
  }
  return squeezed;
}

}  // namespace brevio::whisper
