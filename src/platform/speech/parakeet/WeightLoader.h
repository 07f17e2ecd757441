#pragma once

#include "platform/speech/parakeet/CheckpointTensors.h"
#include "platform/speech/engine/LargePages.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/engine/TransformerKernels.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace brevio::parakeet {

// Copies the checkpoint's tensors into the engine's own arrays, once each,
// and hands the pages they came from back to the system as it goes:
// weights are never resident twice, not even while the model loads.
class WeightLoader {
 public:
  WeightLoader(const CheckpointTensors& checkpoint, engine::MatrixPath path)
      : m_checkpoint(checkpoint), m_path(path) {}

  // The tensor with `shape`, as f32 in row-major order; throws ModelFileError.
  engine::Weights tensor(const std::string& name, const std::vector<int64_t>& shape) const;
  bool has(const std::string& name) const { return m_checkpoint.has(name); }
  // A tensor the publisher's network holds but this engine does not need
  // (a batch norm's count of training batches): the checkpoint may carry it.
  void allow(const std::string& name) const { m_expected.insert(name); }
  // Refuses a checkpoint with tensors the config builds no place for, as the
  // publisher's toolkit refuses their "unexpected keys": weights left over
  // mean the config describes another network than the one trained (fewer
  // layers, say), which would load and run as something else. Call once
  // every part of the network has taken its tensors; throws ModelFileError.
  void refuseUnexpectedTensors() const;

  // A layer `name`.weight of [out][in] (trailing dimensions of 1, as a
  // pointwise convolution's, allowed) and, when `bias`, `name`.bias.
  engine::Linear linear(const std::string& name, int in, int out, bool bias, int extraDimensions = 0) const;

  engine::LayerNorm norm(const std::string& name, int width) const;

  // On a oneDNN path the layer's weights move into its product, laid out
  // for the rows it mostly sees.
  void prepare(engine::Linear& layer, int typicalRows) const;
  // prepare() for the layers that hold nearly all of a model's weights (the
  // encoder's): on the fp32 paths their weights are held as IEEE halves,
  // half the memory of their f32 values. Where the processor runs panel
  // products they are laid out in panels, whose kernels widen them in
  // registers rather than into a copy that sgemm then packs again;
  // elsewhere they are widened as products read them.
  // Halves keep 11 bits of a value's 24 (bf16 keeps 8), and the published
  // encoder's weights lie well inside their range. The f32 values are given
  // up layer by layer, so they are never all resident at once.
  void prepareInHalves(engine::Linear& layer, int typicalRows) const;
  engine::MatrixPath path() const { return m_path; }

 private:
  const CheckpointTensors& m_checkpoint;
  engine::MatrixPath m_path;
  mutable std::unordered_set<std::string> m_expected;  // every name read or allowed
};

// One layer whose outputs are those of `parts` side by side, so that
// projections of the same input run as one product.
engine::Linear stackedOutputs(std::vector<engine::Linear> parts);

}  // namespace brevio::parakeet
