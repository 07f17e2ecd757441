#pragma once

#include "platform/speech/engine/LargePages.h"
#include "platform/speech/engine/WeightMatrix.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace brevio::engine {

class OneDnnProduct;
class PanelledWeights;

struct Linear {
  int in = 0;
  int out = 0;
  WeightMatrix weight;  // [out][in]; empty once the weights moved into `product` or `panels`
  Weights bias;    // empty when the layer has none
  // Set on the oneDNN paths: the weights in the primitive's own layout,
  // which then does this layer's products.
  std::shared_ptr<const OneDnnProduct> product;
  // Set where the layer only sees many rows at once (an encoder's): the
  // weights laid out in panels, which then do this layer's products.
  std::shared_ptr<const PanelledWeights> panels;
};

struct LayerNorm {
  Weights gamma;
  Weights beta;
};

enum class Activation { none, gelu };

// Rows of a matrix inside a larger buffer: element (r, c) at data[r * stride + c].
// For attention, head h's columns start at data + h · headStride, or right
// after the previous head's in the same row when headStride is 0.
struct RowView {
  const float* data;
  int stride;
  size_t headStride = 0;
};

// The same over IEEE half values (a window's cross-attention keys and values).
struct HalfRowView {
  const uint16_t* data;
  int stride;
  size_t headStride = 0;
};

// A product of fewer rows than this reads each weight once for all of them
// and gives each row, bit for bit, what the product of that row alone gives
// on 16-bit weights (f32 ones take sgemv for one row, sgemm for more, which
// sum in another order).
inline constexpr int kRowsReadTogether = 32;

// The transformer's arithmetic, each call split over the engine's worker
// pool. Products go to OpenBLAS one tile per worker, so the pool is the only
// owner of the cores: OpenBLAS itself is kept to the calling thread. A layer
// with weights in panels runs the panel kernels on those tiles instead, and
// one with a oneDNN product runs it, on as many threads as the pool has.
// Outputs given as pointers are written whole and need no initial values.

// out[rows][layer.out] = activation(x · weightᵀ + bias); x has `rows` rows of layer.in.
void linear(RowView x, int rows, const Linear& layer, float* out, Activation activation = Activation::none);
void linear(const float* x, int rows, const Linear& layer, std::vector<float>& out,
            Activation activation = Activation::none);
// residual[rows][layer.out] += x · weightᵀ + bias.
void linearAdd(const float* x, int rows, const Linear& layer, float* residual);
void linearAdd(const float* x, int rows, const Linear& layer, std::vector<float>& residual);

void layerNorm(const float* x, int rows, int width, const LayerNorm& norm, float* out);
void layerNorm(const std::vector<float>& x, int rows, int width, const LayerNorm& norm, std::vector<float>& out);
// The same, each row rounded to bf16 (as roundToBf16 rounds layerNorm's) for
// a bf16 product that follows: it reads neither fp32 rows nor rounds them.
void layerNormToBf16(const float* x, int rows, int width, const LayerNorm& norm, uint16_t* out);
// One row's layer norm on the calling thread, for work already split over the pool.
void layerNormRow(const float* x, int width, const LayerNorm& norm, float* out);
void addInto(float* x, const float* y, long count);

// Scores of one head before its softmax, [queries][keys], to be filled.
struct HeadCapture {
  int head;
  float* scores;
};

// Multi-head scaled dot-product attention of `queries` rows of q over `keys`
// rows of k and v, each `heads` × headWidth wide, into out[queries][heads·headWidth].
// With causalOffset ≥ 0, query r sees keys up to causalOffset + r.
void attention(RowView q, int queries, RowView k, RowView v, int keys, int heads, int headWidth, int causalOffset,
               float* out, const std::vector<HeadCapture>& captures = {});
void attention(RowView q, int queries, RowView k, RowView v, int keys, int heads, int headWidth, int causalOffset,
               std::vector<float>& out, const std::vector<HeadCapture>& captures = {});
// The same over keys and values held as halves, accumulated in f32.
void attention(RowView q, int queries, HalfRowView k, HalfRowView v, int keys, int heads, int headWidth,
               int causalOffset, std::vector<float>& out, const std::vector<HeadCapture>& captures = {});

// Self-attention of every one of `positions` rows over every one (an
// encoder's), as attention() without a causal offset, but with each head's
// two products on the processor's bf16 units: queries, keys, values and the
// softmax's weights rounded to bf16, each product summed in fp32, the
// softmax itself in fp32. False, having written nothing, where oneDNN has
// no bf16 kernel for its shapes: attention() then does it in fp32.
bool selfAttentionInBf16(RowView q, RowView k, RowView v, int positions, int heads, int headWidth, float* out);
// Whether the bf16 self-attention runs for these shapes (into bf16 with
// bf16Out), its kernels made and kept if so (asked on one thread, before any
// of the work).
bool takesSelfAttentionInBf16(int positions, int heads, int headWidth, bool bf16Out = false);
// The same over queries, keys and values already in bf16, head by head:
// the queries' heads, then the keys', then the values', each head's
// `positions` rows of headWidth together (a bf16 product writes them so with
// a column block of headWidth). Only where takesSelfAttentionInBf16.
void selfAttentionOfBf16Heads(const uint16_t* qkvHeads, int positions, int heads, int headWidth, float* out);
// The same written in bf16 for the product after it, rounded as roundToBf16
// rounds the fp32 one's values. Only where takesSelfAttentionInBf16 with bf16Out.
void selfAttentionOfBf16Heads(const uint16_t* qkvHeads, int positions, int heads, int headWidth, uint16_t* out);

// One query of one text over that text's own `keys` rows of k and v.
template <typename View>
struct OneQuery {
  const float* q;
  View k;
  View v;
  int keys;
  float* out;
};

// Each text's one query attended as attention() attends a single query
// (causal up to its last key), bit for bit, the texts' heads spread over
// the pool together: several windows decoded in one step wait for the pool
// once per layer, not once per window.
void attentionOfEach(const std::vector<OneQuery<RowView>>& queries, int heads, int headWidth);
void attentionOfEach(const std::vector<OneQuery<HalfRowView>>& queries, int heads, int headWidth);

// log Σᵢ e^values[i] (−∞ for no values), in vector lanes: a decoded token's
// logits span the whole vocabulary, tens of thousands wide, every step.
double logSumExp(const float* values, int count);

// Keeps OpenBLAS on its caller's thread (see above); cheap when it already is.
void keepBlasOnCallingThread();

}  // namespace brevio::engine
