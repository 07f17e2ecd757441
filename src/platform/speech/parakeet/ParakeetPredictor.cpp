#include "platform/speech/parakeet/ParakeetPredictor.h"

#include "platform/speech/parakeet/ThinProducts.h"

#include <algorithm>
#include <cmath>

namespace brevio::parakeet {

namespace {

inline float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

}  // namespace

ParakeetPredictor::ParakeetPredictor(const WeightLoader& weights, const ParakeetConfig& config)
    : m_width(config.predictionWidth), m_layers(config.predictionLayers), m_vocabulary(config.vocabularySize) {
  const int h = m_width;
  const std::string prefix = "decoder.prediction.dec_rnn.lstm.";
  for (int l = 0; l < m_layers; ++l) {
    const std::string suffix = "_l" + std::to_string(l);
    engine::Weights input = weights.tensor(prefix + "weight_ih" + suffix, {4 * h, h});
    engine::Weights hidden = weights.tensor(prefix + "weight_hh" + suffix, {4 * h, h});
    const engine::Weights inputBias = weights.tensor(prefix + "bias_ih" + suffix, {4 * h});
    const engine::Weights hiddenBias = weights.tensor(prefix + "bias_hh" + suffix, {4 * h});
    engine::Weights bias(static_cast<size_t>(4 * h));
    for (int r = 0; r < 4 * h; ++r)
      bias[static_cast<size_t>(r)] = inputBias[static_cast<size_t>(r)] + hiddenBias[static_cast<size_t>(r)];
    if (l == 0) {
      tabulateFirstInputs(weights.tensor("decoder.prediction.embed.weight", {m_vocabulary + 1, h}), std::move(input),
                          bias);
      m_recurrent.in = h;
      m_recurrent.out = 4 * h;
      m_recurrent.weight = engine::WeightMatrix(std::move(hidden));
      weights.prepare(m_recurrent, 1);
      continue;
    }
    engine::Linear cell;
    cell.in = 2 * h;
    cell.out = 4 * h;
    engine::Weights joined(static_cast<size_t>(4 * h) * 2 * h);
    for (int r = 0; r < 4 * h; ++r) {
      std::copy_n(input.data() + static_cast<size_t>(r) * h, h, joined.data() + static_cast<size_t>(r) * 2 * h);
      std::copy_n(hidden.data() + static_cast<size_t>(r) * h, h, joined.data() + static_cast<size_t>(r) * 2 * h + h);
    }
    cell.weight = engine::WeightMatrix(std::move(joined));
    cell.bias = std::move(bias);
    weights.prepare(cell, 1);
    m_cells.push_back(std::move(cell));
  }
}

void ParakeetPredictor::tabulateFirstInputs(const engine::Weights& embedding, engine::Weights input,
                                            const engine::Weights& bias) {
  engine::Linear layer;
  layer.in = m_width;
  layer.out = 4 * m_width;
  layer.weight = engine::WeightMatrix(std::move(input));
  layer.bias = bias;
  m_firstInputGates.resize(static_cast<size_t>(m_vocabulary + 1) * layer.out);
  engine::linear(engine::RowView{embedding.data(), m_width}, m_vocabulary + 1, layer, m_firstInputGates.data());
  m_startGates = bias;
}

ParakeetPredictor::State ParakeetPredictor::start() const {
  State zeros;
  zeros.hidden.assign(static_cast<size_t>(m_layers) * m_width, 0.0f);
  zeros.cell.assign(zeros.hidden.size(), 0.0f);
  return step(zeros, m_startGates.data());
}

ParakeetPredictor::State ParakeetPredictor::next(const State& state, int token) const {
  const int row = std::clamp(token, 0, m_vocabulary);
  return step(state, m_firstInputGates.data() + static_cast<size_t>(row) * 4 * m_width);
}

ParakeetPredictor::State ParakeetPredictor::step(const State& state, const float* inputGates) const {
  const int h = m_width;
  State out;
  out.hidden.resize(state.hidden.size());
  out.cell.resize(state.cell.size());
  std::vector<float> joined(static_cast<size_t>(2 * h));
  std::vector<float> gates(inputGates, inputGates + 4 * h);
  thinLinear(state.hidden.data(), 1, m_recurrent, gates.data(), ThinOutput::accumulate);
  const float* x = nullptr;
  for (int l = 0; l < m_layers; ++l) {
    if (l > 0) {
      std::copy_n(x, h, joined.data());
      std::copy_n(state.hidden.data() + static_cast<size_t>(l) * h, h, joined.data() + h);
      thinLinear(joined.data(), 1, m_cells[static_cast<size_t>(l) - 1], gates.data());
    }
    const float* cellIn = state.cell.data() + static_cast<size_t>(l) * h;
    float* hidden = out.hidden.data() + static_cast<size_t>(l) * h;
    float* cell = out.cell.data() + static_cast<size_t>(l) * h;
    for (int c = 0; c < h; ++c) {
      const float inputGate = sigmoid(gates[static_cast<size_t>(c)]);
      const float forgetGate = sigmoid(gates[static_cast<size_t>(h + c)]);
      const float candidate = std::tanh(gates[static_cast<size_t>(2 * h + c)]);
      const float outputGate = sigmoid(gates[static_cast<size_t>(3 * h + c)]);
      cell[c] = forgetGate * cellIn[c] + inputGate * candidate;
      hidden[c] = outputGate * std::tanh(cell[c]);
    }
    x = hidden;
  }
  out.output.assign(out.hidden.end() - h, out.hidden.end());
  return out;
}

}  // namespace brevio::parakeet
