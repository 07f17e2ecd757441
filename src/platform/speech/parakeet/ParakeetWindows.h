#pragma once

#include "platform/core/Cancellation.h"
#include "platform/speech/VoiceActivity.h"
#include "platform/speech/parakeet/ParakeetNetwork.h"

#include <cstddef>
#include <vector>

namespace brevio::parakeet {

// How a long recording is cut for the encoder, whose attention spans its
// whole input: windows of `windowSeconds` that overlap their neighbours by
// twice `overlapSeconds`, so each seam sits amid audio both sides heard.
struct WindowSizes {
  double windowSeconds = 60.0;
  double overlapSeconds = 5.0;
};

// One window of a recording, in samples, and the part of it whose tokens it
// keeps, in encoder frames of the whole recording. The kept parts of a
// recording's windows tile it without gaps or overlaps.
struct DecodeWindow {
  size_t firstSample = 0;
  size_t sampleCount = 0;
  int keepFromFrame = 0;
  int keepUntilFrame = 0;  // exclusive
  // Inside a long quiet the voice measure heard no voice in: not decoded,
  // since the encoder, which scales what it hears to its own level, reads
  // a quiet room on its own as words.
  bool quiet = false;

  bool operator==(const DecodeWindow&) const = default;
};

// The windows of `sampleCount` samples; one window when the recording fits
// in one. Window starts fall on frame boundaries.
std::vector<DecodeWindow> planWindows(size_t sampleCount, size_t samplesPerFrame, WindowSizes sizes = {});

// Where a recording is cut for Parakeet by the voice measure: at pauses of
// `pause` seconds or more between the stretches it hears as voice, in the
// pause's middle; at a quiet of `longQuiet` or more (a tone or a steady
// noise counts as quiet), `leadOut` after the voice before it and `leadIn`
// before the voice after it, so that the quiet is read on its own: heard
// after a long quiet or a tone in the same window, the sentence that follows
// is dropped, and so is one followed by nearly a window of quiet (a goodbye
// with the recording left running). A long quiet that opens or closes the
// recording is cut off the same way. A piece the measure heard no voice in,
// in a recording where it heard some, is marked quiet. Pieces between short pauses
// are read as one window while it lasts no longer than the window bound; a
// piece longer than that is read in overlapping windows (planWindows).
struct PauseCut {
  double pause = 1.0;
  double longQuiet = 10.0;
  double leadIn = 1.0;
  double leadOut = 1.0;
};

// The windows of `sampleCount` samples whose voice the measure heard in
// `voiced` (seconds, in order): cut at its pauses as `cut` says, none longer
// than `sizes.windowSeconds`. Window starts fall on frame boundaries; the
// kept parts tile the recording.
std::vector<DecodeWindow> planWindowsAtPauses(const std::vector<VoicedSpan>& voiced, size_t sampleCount,
                                              size_t samplesPerFrame, WindowSizes sizes = {}, PauseCut cut = {});

// The tokens of `after` (frames of the whole recording, in order) that carry
// on from `before` at the seam frame `seam`: those from a frame before it
// are left to `before`, except one frame early, which the other side of a
// seam may place there; a token that repeats one of `before`'s last ones
// (the same id within a frame) is taken once.
std::vector<DecodedToken> joinAtSeam(const std::vector<DecodedToken>& before, const std::vector<DecodedToken>& after,
                                     int seam);

// Greedy decoding of a whole recording, window by window, cut at the pauses
// the voice measure hears (planWindowsAtPauses): the tokens one pass would
// give, with frames of the whole recording. Empty when `cancelled` fired.
std::vector<DecodedToken> transcribeInWindows(const ParakeetNetwork& network, const float* samples, size_t count,
                                              const CancellationToken& cancelled = {}, WindowSizes sizes = {});

// Samples per encoder frame at 16 kHz.
size_t samplesPerFrame(const ParakeetNetwork& network);

}  // namespace brevio::parakeet
