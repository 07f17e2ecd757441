#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace brevio {

// A fixed-capacity window that always holds the most recent samples written
// to it. One thread appends while another snapshots or clears, so every
// operation takes the window's own lock for its whole run and nothing else.
class RollingSampleWindow {
 public:
  explicit RollingSampleWindow(int64_t capacity);

  int64_t capacity() const { return m_capacity; }

  void append(std::span<const float> samples);
  // The valid samples, oldest first, in a fresh array.
  std::vector<float> snapshot() const;
  // Forgets the samples but keeps the storage.
  void clear();

  int64_t filled() const;
  int64_t writeIndex() const;

 private:
  const int64_t m_capacity;
  mutable std::mutex m_lock;
  std::vector<float> m_storage;
  int64_t m_writeIndex = 0;
  int64_t m_filled = 0;
};

}  // namespace brevio
