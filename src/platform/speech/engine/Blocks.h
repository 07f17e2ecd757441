#pragma once

namespace brevio::engine {

// How many blocks of `divisor` cover `value`, and `value` rounded up to a
// whole number of blocks: the engines cut their work into such blocks.
constexpr int ceilDiv(int value, int divisor) { return (value + divisor - 1) / divisor; }
constexpr int roundUp(int value, int multiple) { return ceilDiv(value, multiple) * multiple; }

}  // namespace brevio::engine
