#pragma once

#include "platform/speech/whisper/WhisperDecoder.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

namespace brevio::whisper {

// One decoding step of the windows in hand, read together. Each chooses its
// next token, in parallel (the rules and the sampling run over the whole
// vocabulary for every window); one whose text is over is handed to `ended`
// (by its index in `decodings`, which the step does not touch again); the
// rest are fed their tokens through one product per weight matrix
// (WhisperModel::decodeEach), so that the step reads the decoder once for
// all of them. Returns the indices of those fed, in order. When feeding
// fails, `failed` is given those indices and the error, and none are
// returned; without `failed`, the error propagates.
std::vector<std::size_t> stepWindowsTogether(
    const WhisperModel& model, const std::vector<WindowDecoding*>& decodings,
    const std::function<void(std::size_t)>& ended,
    const std::function<void(const std::vector<std::size_t>&, std::exception_ptr)>& failed = {});

}  // namespace brevio::whisper
