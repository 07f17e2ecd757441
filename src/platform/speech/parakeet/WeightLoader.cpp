#include "platform/speech/parakeet/WeightLoader.h"

#include "platform/speech/engine/OneDnnProduct.h"
#include "platform/speech/engine/PanelledWeights.h"
#include "platform/speech/parakeet/DamagedModelFile.h"

namespace brevio::parakeet {

engine::Weights WeightLoader::tensor(const std::string& name, const std::vector<int64_t>& shape) const {
  engine::Weights values = m_checkpoint.take(name, shape);
  m_expected.insert(name);
  return values;
}

engine::Linear WeightLoader::linear(const std::string& name, int in, int out, bool bias, int extraDimensions) const {
  engine::Linear layer;
  layer.in = in;
  layer.out = out;
  std::vector<int64_t> shape{out, in};
  shape.resize(shape.size() + static_cast<size_t>(extraDimensions), 1);
  layer.weight = engine::WeightMatrix(tensor(name + ".weight", shape));
  if (bias) layer.bias = tensor(name + ".bias", {out});
  return layer;
}

engine::LayerNorm WeightLoader::norm(const std::string& name, int width) const {
  return {tensor(name + ".weight", {width}), tensor(name + ".bias", {width})};
}

void WeightLoader::refuseUnexpectedTensors() const {
  std::vector<std::string> unexpected;
  for (const std::string& name : m_checkpoint.names())
    if (!m_expected.contains(name)) unexpected.push_back(name);
  if (unexpected.empty()) return;
  // The first tells what the file holds; more names would only crowd the
  // sentence the user reads.
  std::string named = unexpected.front();
  if (unexpected.size() > 1) named += " and " + std::to_string(unexpected.size() - 1) + " more";
  refuseModelFile("it holds tensors its config has no place for: " + named);
}

void WeightLoader::prepare(engine::Linear& layer, int typicalRows) const {
  if (!engine::runsOnOneDnn(m_path)) return;
  layer.product = std::make_shared<const engine::OneDnnProduct>(layer.weight, layer.in, layer.out, layer.bias,
                                                                 engine::isBf16(m_path), typicalRows);
  layer.weight = engine::WeightMatrix();
}

void WeightLoader::prepareInHalves(engine::Linear& layer, int typicalRows) const {
  if (!engine::isBf16(m_path)) layer.weight = engine::roundedToHalves(std::move(layer.weight));
  if (!engine::runsOnOneDnn(m_path) && engine::PanelledWeights::suits(layer.weight)) {
    layer.panels = std::make_shared<const engine::PanelledWeights>(layer.weight, layer.in, layer.out);
    layer.weight = engine::WeightMatrix();
    return;
  }
  prepare(layer, typicalRows);
}

engine::Linear stackedOutputs(std::vector<engine::Linear> parts) {
  engine::Linear layer;
  layer.in = parts.front().in;
  const bool bias = !parts.front().bias.empty();
  for (engine::Linear& part : parts) {
    layer.out += part.out;
    layer.weight.append(part.weight);
    if (bias) layer.bias.insert(layer.bias.end(), part.bias.begin(), part.bias.end());
    part = engine::Linear{};
  }
  return layer;
}

}  // namespace brevio::parakeet
