#include "platform/speech/engine/ScratchPool.h"

#include "platform/speech/engine/LargePages.h"

namespace brevio::engine {

void ScratchPool::Return::operator()(void* memory) const noexcept {
  if (!memory) return;
  if (m_pool && usesLargePages(m_bytes))
    m_pool->giveBack(memory, m_bytes);
  else
    freeLargePages(memory, m_bytes);
}

ScratchPool::Keeping::Keeping(ScratchPool& pool) : m_pool(&pool) {
  const std::lock_guard lock(pool.m_mutex);
  ++pool.m_keepers;
}

ScratchPool::Keeping::Keeping(Keeping&& other) noexcept : m_pool(other.m_pool) { other.m_pool = nullptr; }

ScratchPool::Keeping::~Keeping() {
  if (m_pool) m_pool->stopKeeping();
}

ScratchPool::~ScratchPool() {
  for (const Taken& kept : m_waiting) freeLargePages(kept.memory, kept.bytes);
}

ScratchPool::Taken ScratchPool::takeBytes(size_t bytes) {
  if (!usesLargePages(bytes)) return {allocateLargePages(bytes), bytes};
  {
    const std::lock_guard lock(m_mutex);
    auto best = m_waiting.end();
    for (auto kept = m_waiting.begin(); kept != m_waiting.end(); ++kept)
      if (kept->bytes >= bytes && (best == m_waiting.end() || kept->bytes < best->bytes)) best = kept;
    if (best != m_waiting.end()) {
      const Taken taken = *best;
      m_waiting.erase(best);
      return taken;
    }
  }
  const Taken taken{allocateLargePages(bytes), bytes};
  const std::lock_guard lock(m_mutex);
  m_held += bytes;
  return taken;
}

void ScratchPool::giveBack(void* memory, size_t bytes) noexcept {
  {
    const std::lock_guard lock(m_mutex);
    if (m_keepers > 0) {
      try {
        m_waiting.push_back({memory, bytes});
        return;
      } catch (const std::bad_alloc&) {
      }
    }
    m_held -= bytes;
  }
  freeLargePages(memory, bytes);
}

void ScratchPool::stopKeeping() noexcept {
  std::vector<Taken> unkept;
  {
    const std::lock_guard lock(m_mutex);
    if (--m_keepers > 0) return;
    unkept.swap(m_waiting);
    for (const Taken& kept : unkept) m_held -= kept.bytes;
  }
  for (const Taken& kept : unkept) freeLargePages(kept.memory, kept.bytes);
}

size_t ScratchPool::heldBytes() const {
  const std::lock_guard lock(m_mutex);
  return m_held;
}

}  // namespace brevio::engine
