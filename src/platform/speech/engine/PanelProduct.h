#pragma once

#include "platform/speech/engine/WeightMatrix.h"

#include <cstddef>
#include <cstdint>

namespace brevio::engine {

// A product's right-hand side in panels of kPanelColumns columns: the
// value for input k and column 16p + j lies at data[p·panelStride +
// k·inputStride + j]. Weights laid out for it have inputStride 16 and
// panelStride in·16; a row-major matrix already is one, with panelStride
// 16 and inputStride its row stride, if its columns are a whole number of
// panels.
template <typename Value>
struct Panels {
  const Value* data;
  size_t panelStride;
  size_t inputStride;
};

inline constexpr int kPanelColumns = 16;

// Whether this processor runs panel products: AVX2 with FMA and F16C, but
// not AVX-512, whose matrix library has wider kernels of its own.
bool runsPanelProducts();
// Whether it could: its kernels need AVX2 with FMA and F16C.
bool canRunPanelProducts();
// For tests only, so that the panelled path runs on a processor that would
// not take it: while `take`, runsPanelProducts() holds wherever
// canRunPanelProducts() does. Models loaded meanwhile keep their layout.
void takePanelProductsForTesting(bool take);

// For r < rows and column0 ≤ c < column1:
//   out[r·outStride + c] = Σₖ x[r·xStride + k] · b(k, c)  (accumulate: +=)
// for k < depth, summed in order of k in f32. column0 is a multiple of
// kPanelColumns; a last panel only partly inside [column0, column1) is read
// whole, so it must be padded to a whole panel. Only where runsPanelProducts().
void multiplyPanels(const float* x, int xStride, int rows, int depth, Panels<float> b, int column0, int column1,
                    float* out, int outStride, bool accumulate);
// The same over 16-bit values of `type` (F16 or BF16), widened as they are read.
void multiplyPanels(const float* x, int xStride, int rows, int depth, TensorType type, Panels<uint16_t> b, int column0,
                    int column1, float* out, int outStride, bool accumulate);

// The values of panels over `count` columns of `width` inputs, the last
// one padded.
size_t panelledSize(int count, int width);
// `count` rows of `width` values (row r at rows + r·stride) as the columns
// of panels of `width` inputs, each value times `scale`: the right-hand
// side whose column r is row r, { panels, width·16, 16 }. The last panel is
// padded with zeros; panelledSize(count, width) values are written.
void rowsAsPanels(const float* rows, int count, int width, size_t stride, float scale, float* panels);

}  // namespace brevio::engine
