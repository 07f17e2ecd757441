#pragma once

namespace brevio::engine {

// The largest of `count` values (−∞ for none), as std::max over them in
// sixteen lanes keeps it: where values compare equal or one is NaN, the one
// already held stays. A softmax's shift, taken over every row of scores.
float largestOf(const float* values, int count);

}  // namespace brevio::engine
