#pragma once

#include "platform/speech/engine/TimedThreadChoice.h"
#include "platform/speech/whisper/WhisperDecoder.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

namespace brevio::whisper {

// A token's step over `caches` (`step`, the decoder fed one token of each),
// run on the count of threads `threads` chooses and timed per byte the step
// reads, as steps of more windows or of longer texts read more. The logits
// come out the same on any count: each product's column and each head's
// attention is summed whole on one thread.
std::vector<float> stepOnTimedThreads(const WhisperModel& model, engine::TimedThreadChoice& threads,
                                      const std::vector<DecoderCache*>& caches,
                                      const std::function<std::vector<float>()>& step);

// One decoding step of the windows in hand, read together. Each chooses its
// next token, in parallel (the rules and the sampling run over the whole
// vocabulary for every window); one whose text is over is handed to `ended`
// (by its index in `decodings`, which the step does not touch again); the
// rest are fed their tokens through one product per weight matrix
// (WhisperModel::decodeEach), so that the step reads the decoder once for
// all of them. Returns the indices of those fed, in order. When feeding
// fails, `failed` is given those indices and the error, and none are
// returned; without `failed`, the error propagates. With `threads`, the
// feeding runs on the count it chooses (stepOnTimedThreads).
std::vector<std::size_t> stepWindowsTogether(
    const WhisperModel& model, const std::vector<WindowDecoding*>& decodings,
    const std::function<void(std::size_t)>& ended,
    const std::function<void(const std::vector<std::size_t>&, std::exception_ptr)>& failed = {},
    engine::TimedThreadChoice* threads = nullptr);

}  // namespace brevio::whisper
