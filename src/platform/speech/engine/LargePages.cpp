#include "platform/speech/engine/LargePages.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace brevio::engine {

namespace {

constexpr size_t kLargePage = size_t{2} << 20;

size_t roundUpToLargePage(size_t bytes) { return (bytes + kLargePage - 1) / kLargePage * kLargePage; }

}  // namespace

bool usesLargePages(size_t bytes) { return bytes >= kLargePage; }

// Maps a page more than asked and unmaps what lies before the first 2 MB
// boundary and after the rounded-up end, so the mapping is aligned and
// whole large pages.
void* allocateLargePages(size_t bytes) {
  if (!usesLargePages(bytes)) return ::operator new(bytes);
  const size_t length = roundUpToLargePage(bytes);
  void* mapped = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
  if (aligned > start) munmap(mapped, aligned - start);
  const size_t after = start + length + kLargePage - (aligned + length);
  if (after > 0) munmap(reinterpret_cast<void*>(aligned + length), after);
  // Only a hint: a system that has large pages turned off keeps 4 KB ones.
  // The last large page is one only where the memory fills it: in 4 KB
  // pages, a tensor a little past a large page's edge costs its own bytes,
  // not the whole page beyond them.
  const size_t whole = bytes / kLargePage * kLargePage;
  madvise(reinterpret_cast<void*>(aligned), whole, MADV_HUGEPAGE);
  if (whole < length) madvise(reinterpret_cast<void*>(aligned + whole), length - whole, MADV_NOHUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void freeLargePages(void* memory, size_t bytes) noexcept {
  if (!memory) return;
  if (!usesLargePages(bytes)) {
    ::operator delete(memory);
    return;
  }
  munmap(memory, roundUpToLargePage(bytes));
}

}  // namespace brevio::engine
