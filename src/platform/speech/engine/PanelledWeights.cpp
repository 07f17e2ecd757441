#include "platform/speech/engine/PanelledWeights.h"

#include "platform/speech/engine/Blocks.h"
#include "platform/speech/engine/WorkerPool.h"

#include <algorithm>
#include <stdexcept>

namespace brevio::engine {

bool PanelledWeights::suits(const WeightMatrix& weight) { return runsPanelProducts() && weight.isHalf(); }

PanelledWeights::PanelledWeights(const WeightMatrix& weight, int in, int out)
    : m_type(weight.type), m_in(in), m_out(out) {
  if (!canRunPanelProducts() || !weight.isHalf()) throw std::logic_error("weights laid out in panels need 16-bit values and AVX2");
  const int panels = ceilDiv(out, kPanelColumns);
  m_panels.assign(static_cast<size_t>(panels) * in * kPanelColumns, 0);
  const uint16_t* source = weight.halfData();
  parallelFor(panels, 1, [&](long from, long to) {
    for (long p = from; p < to; ++p) {
      uint16_t* panel = m_panels.data() + static_cast<size_t>(p) * in * kPanelColumns;
      const int columns = std::min(kPanelColumns, out - static_cast<int>(p) * kPanelColumns);
      for (int j = 0; j < columns; ++j) {
        const uint16_t* row = source + (static_cast<size_t>(p) * kPanelColumns + j) * in;
        for (int k = 0; k < in; ++k) panel[static_cast<size_t>(k) * kPanelColumns + j] = row[k];
      }
    }
  });
}

void PanelledWeights::multiply(const float* x, int xStride, int rows, int column0, int column1, float* out,
                               int outStride, bool accumulate) const {
  const Panels<uint16_t> panels{m_panels.data(), static_cast<size_t>(m_in) * kPanelColumns, kPanelColumns};
  multiplyPanels(x, xStride, rows, m_in, m_type, panels, column0, column1, out, outStride, accumulate);
}

}  // namespace brevio::engine
