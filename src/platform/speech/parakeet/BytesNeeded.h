#pragma once

#include <cstddef>
#include <functional>
#include <span>

namespace brevio::parakeet {

// Called with a range of a model file's bytes before a reader looks at it,
// where the file is brought into memory a range at a time (CheckedModelFile);
// empty where the bytes are held whole already.
using BytesNeeded = std::function<void(std::span<const std::byte>)>;

}  // namespace brevio::parakeet
