#pragma once

#include <cstddef>

namespace brevio::engine {

// What the kernel says is available for new allocations without swapping
// (MemAvailable in /proc/meminfo); `otherwise` when it cannot be read.
std::size_t availableMemoryBytes(std::size_t otherwise);

}  // namespace brevio::engine
