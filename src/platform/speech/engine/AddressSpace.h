#pragma once

#include <optional>

namespace brevio::engine {

// The address space this process has mapped (VmSize); none when it cannot
// be read.
std::optional<long long> addressSpaceInUse();
// The address space this process may still map under its cap (RLIMIT_AS,
// `ulimit -v`); none when there is no cap.
std::optional<long long> addressSpaceLeft();

// The address space OpenBLAS maps for each thread that runs a product while
// others do (its buffer, as Debian's build of 0.3.21 sizes it: 640 MiB).
// A mapping it cannot make it retries without end, so a load must know
// beforehand that there is room for one on each worker.
inline constexpr long long kBlasBufferBytes = 640LL << 20;

}  // namespace brevio::engine
