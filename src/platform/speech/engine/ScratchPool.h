#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace brevio::engine {

// Working memory a model keeps from one window to the next while a pass
// reads them. A window's encoder pass writes tens of megabytes of
// activations; mapped afresh each window, every page of them faults in and
// is zeroed (and may wait while the kernel gathers a large page) before a
// product can use it, which on a small model costs about as much as the
// products themselves. While a Keeping lives, a buffer dropped goes back to
// its pool and is handed out again to a request it holds, so a pass maps
// memory for its first window only; when the last Keeping goes, what waits
// is unmapped, and buffers dropped with none alive are unmapped at once.
// Passes that run at once share what waits. Buffers come as they were
// left: their users write them before they read. Below a large page
// requests come from the ordinary heap, which keeps its own.
class ScratchPool {
 public:
  class Return {
   public:
    Return() = default;
    Return(ScratchPool* pool, size_t bytes) : m_pool(pool), m_bytes(bytes) {}
    void operator()(void* memory) const noexcept;

   private:
    ScratchPool* m_pool = nullptr;
    size_t m_bytes = 0;
  };
  template <typename Value>
  using Buffer = std::unique_ptr<Value[], Return>;

  // Keeps the buffers given back for as long as it lives; the pool must
  // outlive it.
  class Keeping {
   public:
    explicit Keeping(ScratchPool& pool);
    Keeping(Keeping&& other) noexcept;
    Keeping(const Keeping&) = delete;
    Keeping& operator=(const Keeping&) = delete;
    Keeping& operator=(Keeping&&) = delete;
    ~Keeping();

   private:
    ScratchPool* m_pool;
  };

  ScratchPool() = default;
  ScratchPool(const ScratchPool&) = delete;
  ScratchPool& operator=(const ScratchPool&) = delete;
  // Every buffer it handed out must have come back.
  ~ScratchPool();

  // Room for `count` values: the smallest waiting buffer that holds them,
  // else new memory in large pages.
  template <typename Value>
  Buffer<Value> take(size_t count) {
    const Taken taken = takeBytes(count * sizeof(Value));
    return Buffer<Value>(static_cast<Value*>(taken.memory), Return(this, taken.bytes));
  }

  // Bytes of large pages it holds, handed out or waiting.
  size_t heldBytes() const;

 private:
  struct Taken {
    void* memory = nullptr;
    size_t bytes = 0;  // what the memory was mapped for
  };
  Taken takeBytes(size_t bytes);
  void giveBack(void* memory, size_t bytes) noexcept;
  void stopKeeping() noexcept;

  mutable std::mutex m_mutex;
  std::vector<Taken> m_waiting;
  size_t m_held = 0;
  int m_keepers = 0;
};

}  // namespace brevio::engine
