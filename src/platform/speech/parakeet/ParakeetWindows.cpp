#include "platform/speech/parakeet/ParakeetWindows.h"

#include "platform/speech/whisper/WhisperTranscriber.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace brevio::parakeet {

namespace {

constexpr double kSampleRate = 16000.0;
// A token this close to a seam may be placed a frame to either side of it by
// the two windows that heard it.
constexpr int kSeamSlack = 1;

size_t wholeFrames(double seconds, size_t samplesPerFrame) {
  return size_t(std::llround(seconds * kSampleRate / double(samplesPerFrame))) * samplesPerFrame;
}

bool sameToken(const DecodedToken& a, const DecodedToken& b) {
  return a.id == b.id && std::abs(a.frame - b.frame) <= kSeamSlack;
}

}  // namespace

size_t samplesPerFrame(const ParakeetNetwork& network) {
  return size_t(std::llround(network.frameSeconds() * kSampleRate));
}

std::vector<DecodeWindow> planWindows(size_t sampleCount, size_t samplesPerFrame, WindowSizes sizes) {
  const size_t window = std::max(wholeFrames(sizes.windowSeconds, samplesPerFrame), samplesPerFrame);
  const size_t overlap = std::min(wholeFrames(sizes.overlapSeconds, samplesPerFrame), (window - samplesPerFrame) / 2);
  const size_t stride = window - 2 * overlap;
  constexpr int kOpenEnd = std::numeric_limits<int>::max();
  if (sampleCount <= window) return {{0, sampleCount, 0, kOpenEnd}};
  std::vector<DecodeWindow> windows;
  for (size_t first = 0;; first += stride) {
    DecodeWindow next;
    next.firstSample = first;
    next.sampleCount = std::min(window, sampleCount - first);
    next.keepFromFrame = first == 0 ? 0 : int((first + overlap) / samplesPerFrame);
    const bool last = first + window >= sampleCount;
    next.keepUntilFrame = last ? kOpenEnd : int((first + window - overlap) / samplesPerFrame);
    windows.push_back(next);
    if (last) break;
  }
  return windows;
}

std::vector<DecodeWindow> planWindowsAtPauses(const std::vector<VoicedSpan>& voiced, size_t sampleCount,
                                              size_t samplesPerFrame, WindowSizes sizes, PauseCut cut) {
  const size_t longest = std::max(wholeFrames(sizes.windowSeconds, samplesPerFrame), samplesPerFrame);
  const auto frameAt = [&](double seconds) {
    const size_t sample = std::min(sampleCount, size_t(std::max(0.0, seconds) * kSampleRate));
    return std::min(sampleCount, sample / samplesPerFrame * samplesPerFrame);
  };
  struct Cut {
    size_t at;
    bool afterLongQuiet;
  };
  std::vector<Cut> cuts;
  const auto cutAt = [&](double seconds, bool afterLongQuiet) {
    const size_t sample = frameAt(seconds);
    if (sample > (cuts.empty() ? 0 : cuts.back().at) && sample < sampleCount) cuts.push_back({sample, afterLongQuiet});
  };
  const double seconds = double(sampleCount) / kSampleRate;
  if (!voiced.empty() && voiced.front().start >= cut.longQuiet) cutAt(voiced.front().start - cut.leadIn, true);
  for (size_t i = 1; i < voiced.size(); ++i) {
    const double quiet = voiced[i].start - voiced[i - 1].end;
    if (quiet < cut.pause) continue;
    const double middle = (voiced[i - 1].end + voiced[i].start) / 2;
    if (quiet < cut.longQuiet) {
      cutAt(middle, false);
      continue;
    }
    cutAt(std::min(voiced[i - 1].end + cut.leadOut, middle), true);
    cutAt(std::max(voiced[i].start - cut.leadIn, middle), true);
  }
  if (!voiced.empty() && seconds - voiced.back().end >= cut.longQuiet) cutAt(voiced.back().end + cut.leadOut, true);
  // Pieces merged while they fit in one window and no long quiet parts them.
  std::vector<std::pair<size_t, size_t>> pieces;
  size_t from = 0;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const size_t to = i < cuts.size() ? cuts[i].at : sampleCount;
    const bool lastPiece = i == cuts.size();
    const bool mustCut = lastPiece || cuts[i].afterLongQuiet;
    const size_t next = i + 1 < cuts.size() ? cuts[i + 1].at : sampleCount;
    if (!mustCut && next - from <= longest) continue;
    pieces.push_back({from, to});
    from = to;
  }
  const auto heardNoVoice = [&](size_t first, size_t end) {
    if (voiced.empty()) return false;
    return std::none_of(voiced.begin(), voiced.end(), [&](const VoicedSpan& span) {
      return span.start * kSampleRate < double(end) && span.end * kSampleRate > double(first);
    });
  };
  std::vector<DecodeWindow> windows;
  for (const auto& [first, end] : pieces) {
    const bool quiet = heardNoVoice(first, end);
    for (DecodeWindow window : planWindows(end - first, samplesPerFrame, sizes)) {
      window.quiet = quiet;
      const int offset = int(first / samplesPerFrame);
      window.firstSample += first;
      window.keepFromFrame = window.keepFromFrame == 0 ? offset : window.keepFromFrame + offset;
      window.keepUntilFrame = window.keepUntilFrame == std::numeric_limits<int>::max()
                                  ? (end == sampleCount ? window.keepUntilFrame : int(end / samplesPerFrame))
                                  : window.keepUntilFrame + offset;
      windows.push_back(window);
    }
  }
  return windows;
}

std::vector<DecodedToken> joinAtSeam(const std::vector<DecodedToken>& before, const std::vector<DecodedToken>& after,
                                     int seam) {
  size_t unmatched = before.size();
  while (unmatched > 0 && before[unmatched - 1].frame >= seam - 2 * kSeamSlack) --unmatched;
  std::vector<DecodedToken> joined;
  for (const DecodedToken& token : after) {
    if (token.frame < seam - kSeamSlack) continue;
    if (joined.empty() && token.frame <= seam) {
      const auto repeat = std::find_if(before.begin() + std::ptrdiff_t(unmatched), before.end(),
                                       [&](const DecodedToken& kept) { return sameToken(kept, token); });
      if (repeat != before.end()) {
        unmatched = size_t(repeat - before.begin()) + 1;
        continue;
      }
    }
    joined.push_back(token);
  }
  return joined;
}

std::vector<DecodedToken> transcribeInWindows(const ParakeetNetwork& network, const float* samples, size_t count,
                                              const CancellationToken& cancelled, WindowSizes sizes) {
  const size_t perFrame = samplesPerFrame(network);
  // A take too short to hold a long quiet is read whole, unmeasured.
  const double seconds = double(count) / kSampleRate;
  const std::vector<DecodeWindow> windows =
      seconds < PauseCut{}.longQuiet && seconds <= sizes.windowSeconds
          ? planWindows(count, perFrame, sizes)
          : planWindowsAtPauses(whisper::voicedStretches(std::span<const float>(samples, count), 0, seconds), count,
                                perFrame, sizes);
  std::vector<DecodedToken> tokens;
  for (const DecodeWindow& window : windows) {
    if (window.quiet) continue;
    std::vector<DecodedToken> heard = network.transcribe(samples + window.firstSample, window.sampleCount, cancelled);
    if (cancelled.isCancelled()) return {};
    const int offset = int(window.firstSample / perFrame);
    std::vector<DecodedToken> kept;
    for (DecodedToken& token : heard) {
      token.frame += offset;
      if (token.frame < window.keepUntilFrame) kept.push_back(token);
    }
    const std::vector<DecodedToken> joined = joinAtSeam(tokens, kept, window.keepFromFrame);
    tokens.insert(tokens.end(), joined.begin(), joined.end());
  }
  return tokens;
}

}  // namespace brevio::parakeet
