#pragma once

#include "platform/speech/parakeet/ParakeetCheckpoint.h"
#include "platform/speech/engine/LargePages.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/engine/TransformerKernels.h"

#include <string>
#include <vector>

namespace brevio::parakeet {

// Copies the checkpoint's tensors into the engine's own arrays, once each,
// and hands the mapped pages they came from back to the system as it goes:
// weights are never resident twice, not even while the model loads.
class WeightLoader {
 public:
  WeightLoader(const ParakeetCheckpoint& checkpoint, whisper::MatrixPath path)
      : m_checkpoint(checkpoint), m_path(path) {}

  // The tensor with `shape`, as f32 in row-major order; throws ModelFileError.
  whisper::Weights tensor(const std::string& name, const std::vector<int64_t>& shape) const;
  bool has(const std::string& name) const { return m_checkpoint.find(name) != nullptr; }

  // A layer `name`.weight of [out][in] (trailing dimensions of 1, as a
  // pointwise convolution's, allowed) and, when `bias`, `name`.bias.
  whisper::Linear linear(const std::string& name, int in, int out, bool bias, int extraDimensions = 0) const;

  whisper::LayerNorm norm(const std::string& name, int width) const;

  // On a oneDNN path the layer's weights move into its product, laid out
  // for the rows it mostly sees.
  void prepare(whisper::Linear& layer, int typicalRows) const;
  whisper::MatrixPath path() const { return m_path; }

 private:
  const ParakeetCheckpoint& m_checkpoint;
  whisper::MatrixPath m_path;
};

// One layer whose outputs are those of `parts` side by side, so that
// projections of the same input run as one product.
whisper::Linear stackedOutputs(std::vector<whisper::Linear> parts);

}  // namespace brevio::parakeet
