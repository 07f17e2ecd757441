#pragma once

#include "platform/speech/parakeet/WeightLoader.h"
#include "platform/speech/parakeet/ParakeetConfig.h"

#include <vector>

namespace brevio::parakeet {

// The prediction network: an embedding of the last token (the blank's row,
// the padding row, is the start), then stacked LSTM layers. Weights only;
// the state of a decoding is the caller's.
class ParakeetPredictor {
 public:
  struct State {
    std::vector<float> hidden;  // [layers][width]
    std::vector<float> cell;    // [layers][width]
    std::vector<float> output;  // [width]: the last layer's hidden values
  };

  ParakeetPredictor(const WeightLoader& weights, const ParakeetConfig& config);

  // The state after the start symbol, from zeros.
  State start() const;
  // The state after `token` follows `state`.
  State next(const State& state, int token) const;

 private:
  // `inputGates`: the first layer's gates from its input, biases included.
  State step(const State& state, const float* inputGates) const;
  // The first layer's input is always an embedding row, so its share of the
  // gates is a table lookup: a step then reads a quarter less weight.
  void tabulateFirstInputs(const engine::Weights& embedding, engine::Weights input, const engine::Weights& bias);

  int m_width;
  int m_layers;
  int m_vocabulary;
  // [vocabulary + 1][4 · width]: each token's input gates (i, f, g, o).
  engine::Weights m_firstInputGates;
  engine::Weights m_startGates;  // the start's input is zeros: the biases alone
  engine::Linear m_recurrent;    // the first layer's hidden weights, [4 · width][width]
  // Every further layer: input and hidden weights side by side,
  // [4 · width][2 · width], with both biases summed.
  std::vector<engine::Linear> m_cells;
};

}  // namespace brevio::parakeet
