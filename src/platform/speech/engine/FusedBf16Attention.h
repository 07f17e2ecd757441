#pragma once

// An encoder's self-attention over heads already in bf16, in one pass per
// block of queries on the processor's bf16 dot-product instructions: a few
// queries at a time take a chunk of keys' scores, their weights against
// the largest score so far (in bf16) and those weights times the values,
// summed in fp32 onto what the earlier chunks gave, rescaled as the largest
// grows; the scores never leave the core's own cache. Each query's output
// is summed in one fixed order of its own, whatever the block it falls in
// or the thread that runs it.
#include <cstdint>

namespace brevio::engine {

// Whether this processor runs it for heads `headWidth` wide.
bool takesFusedBf16Attention(int headWidth);
// Tests and benchmarks only: while on, takesFusedBf16Attention() is false,
// so that the attention takes its two products on oneDNN, as on a
// processor without bf16 dot products.
void leaveFusedBf16AttentionForTesting(bool leave);

// Every one of `positions` queries over every key, heads laid out as
// selfAttentionOfBf16Heads takes them (queries', keys', values', each
// head's rows together), written into out[position][heads · headWidth];
// the pool's tasks take `queryBlock` queries of a head each. The bf16
// form is the fp32 one's values rounded as roundToBf16 rounds them. Only
// where takesFusedBf16Attention.
void fusedBf16Attention(const uint16_t* qkvHeads, int positions, int heads, int queryBlock, float* out);
void fusedBf16Attention(const uint16_t* qkvHeads, int positions, int heads, int queryBlock, uint16_t* out);

}  // namespace brevio::engine
