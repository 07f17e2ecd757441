#pragma once

#include "platform/speech/engine/PanelProduct.h"
#include "platform/speech/engine/WeightMatrix.h"

#include <cstddef>

namespace brevio::engine {

// A layer's 16-bit weights laid out for products of many rows, such as an
// encoder's 1500 positions: kPanelColumns output columns at a time, and
// within each such panel input by input, [panel][in][kPanelColumns]. A
// product then loads one input's weights for a whole panel at once and
// widens them in registers. Handed [out][in] 16-bit weights, the matrix
// library needs each tile's weights widened into a buffer, which it then
// packs into its own layout again: a sixth of an encoder's time.
class PanelledWeights {
 public:
  // Whether a product on this processor gains from `weight` laid out so:
  // 16-bit weights where it runs panel products.
  static bool suits(const WeightMatrix& weight);

  // `weight` is [out][in] and 16-bit; copied, so the caller may free it.
  PanelledWeights(const WeightMatrix& weight, int in, int out);

  int in() const { return m_in; }
  int out() const { return m_out; }
  TensorType type() const { return m_type; }
  // The weights' count, without the panels' padding.
  size_t size() const { return static_cast<size_t>(m_in) * m_out; }

  // For r < rows and column0 ≤ c < column1:
  //   out[r·outStride + c] = Σₖ x[r·xStride + k] · weight[c][k]  (accumulate: +=)
  // summed in order of k in f32. column0 is a multiple of kPanelColumns.
  void multiply(const float* x, int xStride, int rows, int column0, int column1, float* out, int outStride,
                bool accumulate) const;

 private:
  TensorType m_type;
  int m_in;
  int m_out;
  HalfWeights m_panels;  // the last panel padded with zeros to kPanelColumns
};

}  // namespace brevio::engine
