#pragma once

#include "platform/speech/engine/LargePages.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace brevio::engine {

// I64 is never a weight: a checkpoint may carry counters (a batch norm's
// count of training batches), which readers refuse where values belong.
enum class TensorType { F32, F16, BF16, I64 };

using HalfWeights = std::vector<uint16_t, LargePageAllocator<uint16_t>>;

// A weight matrix in the precision its checkpoint publishes. A token's
// decoding streams every weight from memory, so 16-bit checkpoints stay
// 16-bit: half the bytes per token and half the memory of the large model.
// Products widen the values as they read them and accumulate in f32, so a
// 16-bit weight counts exactly as its published value.
struct WeightMatrix {
  TensorType type = TensorType::F32;
  Weights floats;      // when F32
  HalfWeights halves;  // when F16 or BF16

  WeightMatrix() = default;
  explicit WeightMatrix(Weights values) : floats(std::move(values)) {}
  WeightMatrix(TensorType halfType, HalfWeights values) : type(halfType), halves(std::move(values)) {}
  // The rows of `parts` one after another, in one owned matrix; parts of
  // mixed precisions give an f32 one. Parts are copied in parallel.
  static WeightMatrix stacked(const std::vector<const WeightMatrix*>& parts);

  bool isHalf() const { return type != TensorType::F32; }
  size_t bytesPerRow(int width) const { return static_cast<size_t>(width) * (isHalf() ? sizeof(uint16_t) : sizeof(float)); }
  size_t size() const { return isHalf() ? halves.size() : floats.size(); }
  bool empty() const { return size() == 0; }
  // The values: f32 ones when !isHalf(), else 16-bit ones.
  const float* floatData() const { return floats.data(); }
  const uint16_t* halfData() const { return halves.data(); }

  // out[0, count) = elements [first, first + count) as f32.
  void widen(size_t first, size_t count, float* out) const;
  // This matrix's rows followed by `more`'s; both must be of one type, or
  // the result is f32.
  void append(const WeightMatrix& more);
};

// out[i] = the f32 value of 16-bit `values[i]` of `type` (F16 or BF16).
void widenHalves(TensorType type, const uint16_t* values, size_t count, float* out);
// out[i] = IEEE half of values[i], rounded to nearest even.
void narrowToHalves(const float* values, size_t count, uint16_t* out);

// `values` as IEEE halves when every one of them is exactly a half, so that
// widening them gives back each value bit for bit; none when any is not.
// Checkpoints trained in halves are often published widened to f32: held as
// halves they keep every value and cost a decoded token half the bytes.
std::optional<HalfWeights> exactHalves(const float* values, size_t count);
// `matrix` held as halves when it is f32 and exactly halves (see above);
// otherwise `matrix` as it is, so that a fine-tuned f32 matrix keeps its values.
WeightMatrix halvesWhereExact(WeightMatrix matrix);

// `matrix`'s values rounded to the nearest IEEE half, for f32 weights held
// at half their size and widened as products read them; `matrix` as it is
// when it is 16-bit already, or when a value lies past the halves' range
// (above 65504), which would turn into an infinity.
WeightMatrix roundedToHalves(WeightMatrix matrix);

// sums[r] = Σₖ x[r·xStride + k] · w[k] for r < rows, with w a 16-bit row of
// `width` values of `type`, accumulated in f32.
void halfRowDots(TensorType type, const uint16_t* w, int width, const float* x, int xStride, int rows, float* sums);

}  // namespace brevio::engine
