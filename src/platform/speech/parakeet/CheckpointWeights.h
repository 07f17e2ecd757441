#pragma once

#include "platform/speech/parakeet/BytesNeeded.h"
#include "platform/speech/parakeet/ParakeetCheckpoint.h"

#include <cstddef>
#include <span>
#include <vector>

namespace brevio::parakeet {

// The tensors of a PyTorch checkpoint (a stored zip holding `data.pkl`,
// `byteorder` and one `data/<key>` entry a storage), each placed in its
// storage's bytes after its offset, sizes and strides were checked to stay
// inside them. The tensors point into `checkpoint`, which must outlive
// them. `need` is told of each range before it is read (the zip's index,
// its byte order and its pickle; no tensor's bytes). Throws ModelFileError.
std::vector<CheckpointTensor> readCheckpointWeights(std::span<const std::byte> checkpoint,
                                                    const BytesNeeded& need = {});

}  // namespace brevio::parakeet
