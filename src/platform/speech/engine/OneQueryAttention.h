#pragma once

#include <cstdint>

namespace brevio::engine {

// The two products of one query's attention over one head, for a decoded
// token: each key and value row is read once, straight through. A general
// matrix-vector product walks 64-wide rows that sit thousands of bytes apart
// a few columns at a time, which on a decoded token cost more than all of the
// layer's weights.

// scores[j] = scale · (q · row j of k), j < keys; rows `kStride` apart, `width` wide.
void oneQueryScores(const float* q, const float* k, int kStride, int keys, int width, float scale, float* scores);

// out[c] = Σⱼ weights[j] · v[j][c] for c < width, j < keys; rows of v `vStride` apart.
void weightedRowSum(const float* weights, const float* v, int vStride, int keys, int width, float* out);

// The same over keys and values held as IEEE halves, accumulated in f32:
// half the bytes a decoded token reads from a window's cross-attention.
void oneQueryScores(const float* q, const uint16_t* k, int kStride, int keys, int width, float scale, float* scores);
void weightedRowSum(const float* weights, const uint16_t* v, int vStride, int keys, int width, float* out);

}  // namespace brevio::engine
