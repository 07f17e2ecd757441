#pragma once

#include "platform/speech/whisper/WhisperDecoder.h"

#include <functional>
#include <memory>
#include <vector>

namespace brevio::whisper {

// A window to decode among others: its audio, how it is decoded, and the
// temperatures its fallback tries in turn.
struct BatchedWindow {
  std::shared_ptr<const CrossKeyValues> audio;
  WindowOptions options;            // its temperature and seed are set per attempt
  std::vector<float> temperatures;  // at least one
  unsigned firstSeed = 0;           // attempt i samples with firstSeed + i
};

// Whether an attempt's reading of window `window` (its index in the list)
// fails, so that the window is tried at its next temperature.
using FallbackTest = std::function<bool(size_t window, const DecodedWindow& attempt)>;

// Decodes the windows together, at most `batchSize` at once, in order: each
// step feeds one token of every window still decoding through one product
// per weight matrix, so that the step reads the decoder once for all of
// them. Each window keeps its own tokens, cache, timestamp rules, sampling
// and stop; one that ends leaves its place to the next, and one whose
// attempt fails (and whose options are not cancelled) is tried again at its
// next temperature in the same place. Returns every window's attempts in
// the order tried, each what decodeWindow gives alone at that temperature
// and seed (see WhisperModel::decodeEach for where that holds bit for bit).
std::vector<std::vector<DecodedWindow>> decodeWindowsTogether(const WhisperBundle& bundle,
                                                              const std::vector<BatchedWindow>& windows,
                                                              const FallbackTest& fallsBack, int batchSize);

// How many windows to decode together: as many as make the step's shared
// reads (the weights) small beside each window's own (its keys and values),
// as far as `memoryBytes` holds their caches and no further than the
// kernels read each weight once for all rows.
int windowBatchSize(const WhisperModel& model, size_t memoryBytes);

}  // namespace brevio::whisper
