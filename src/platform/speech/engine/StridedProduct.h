#pragma once

// A plain product on oneDNN's matmul, run on the calling thread alone:
// out = scale · a · b, with a (rows × depth), b (depth × columns) and out
// (rows × columns) read and written where they lie, at any strides; a and b
// in fp32, or in bf16 summed in fp32 on the processor's bf16 units. Where
// the processor has AVX-512 this takes oneDNN's kernels for it; OpenBLAS
// on such processors runs the AVX2 kernels of an older generation at half
// the width. Each shape's primitive is made once and kept: callers bring a
// few fixed shapes (an encoder's heads over its blocks of queries).
#include <cstddef>
#include <cstdint>

namespace brevio::engine {

struct StridedShape {
  int rows = 0, depth = 0, columns = 0;
  // Elements between rows of a and of out; between b's rows and its columns.
  size_t aStride = 0, bRowStride = 0, bColumnStride = 1, outStride = 0;
  float scale = 1.0f;
};

// Whether products run here rather than on OpenBLAS.
bool takesStridedProducts();
// Tests only: while on, takesStridedProducts() is false, so that what it
// would take runs on OpenBLAS, as on a processor with neither AVX-512 nor
// the panel kernels' AVX2, and here for a shape it finds no kernel for.
void leaveStridedProductsForTesting(bool leave);

// False, having written nothing, where oneDNN has no kernel for the shape
// but its reference loop, or too many shapes are kept already.
bool stridedProduct(const StridedShape& shape, const float* a, const float* b, float* out);
bool stridedProduct(const StridedShape& shape, const uint16_t* a, const uint16_t* b, float* out);
// The same written in bf16, rounded as roundToBf16 rounds the fp32 product's
// values: for a bf16 product that reads them next.
bool stridedProduct(const StridedShape& shape, const uint16_t* a, const uint16_t* b, uint16_t* out);
// Whether stridedProduct takes this shape of bf16 inputs (into bf16 with
// bf16Out), its kernel made and kept if so: a caller that must not fall
// back halfway through its work asks first, on one thread.
bool takesBf16StridedProduct(const StridedShape& shape, bool bf16Out = false);

}  // namespace brevio::engine
