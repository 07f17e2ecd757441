#pragma once

#include <cstddef>
#include <vector>

namespace brevio::engine {

// Memory for the engine's big arrays (weights, a window's activations, the
// audio's keys and values) in 2 MB pages where the system grants them. The
// products stream through tens of megabytes per step; in 4 KB pages that
// costs an address-translation miss every few rows and, for memory made per
// window, thousands of page faults.
// Requests below a page's size come from the ordinary heap.
void* allocateLargePages(size_t bytes);
// `bytes` must be the size the memory was asked for.
void freeLargePages(void* memory, size_t bytes) noexcept;
// Whether memory of this size comes in 2 MB pages.
bool usesLargePages(size_t bytes);

template <typename T>
struct LargePageAllocator {
  using value_type = T;

  LargePageAllocator() = default;
  template <typename U>
  LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

  T* allocate(size_t count) { return static_cast<T*>(allocateLargePages(count * sizeof(T))); }
  void deallocate(T* memory, size_t count) noexcept { freeLargePages(memory, count * sizeof(T)); }

  template <typename U>
  bool operator==(const LargePageAllocator<U>&) const noexcept {
    return true;
  }
};

// A tensor of weights or activations held in large pages.
using Weights = std::vector<float, LargePageAllocator<float>>;

}  // namespace brevio::engine
