#pragma once

#include "platform/speech/engine/LargePages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brevio::parakeet {

// The tensors of a checkpoint under the engine's names, whichever layout
// holds them (the publisher's `.nemo` archive, or the library layout's
// safetensors file under the names that library gives them).
class CheckpointTensors {
 public:
  virtual ~CheckpointTensors() = default;

  // Every tensor the checkpoint holds, by the engine's name.
  virtual std::vector<std::string> names() const = 0;
  virtual bool has(const std::string& name) const = 0;
  // The tensor's values as f32 in row-major order, checked to have `shape`;
  // the memory they were copied from is given back where no other tensor
  // shares it, so a tensor is taken once. Throws engine::ModelFileError
  // with a sentence for the user.
  virtual engine::Weights take(const std::string& name, const std::vector<int64_t>& shape) const = 0;
};

}  // namespace brevio::parakeet
