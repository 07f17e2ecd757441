#include "recording/RollingSampleWindow.h"

#include <algorithm>

namespace brevio {

RollingSampleWindow::RollingSampleWindow(int64_t capacity)
    : m_capacity(std::max<int64_t>(capacity, 1)), m_storage(size_t(m_capacity), 0.0f) {}

void RollingSampleWindow::append(std::span<const float> samples) {
  std::lock_guard guard(m_lock);
  // Only the newest `capacity` samples of an oversized batch can survive.
  if (int64_t(samples.size()) > m_capacity) samples = samples.last(size_t(m_capacity));
  const auto count = int64_t(samples.size());
  const int64_t head = std::min(count, m_capacity - m_writeIndex);
  std::copy_n(samples.begin(), head, m_storage.begin() + m_writeIndex);
  std::copy(samples.begin() + head, samples.end(), m_storage.begin());
  m_writeIndex = (m_writeIndex + count) % m_capacity;
  m_filled = std::min(m_filled + count, m_capacity);
}

std::vector<float> RollingSampleWindow::snapshot() const {
  std::lock_guard guard(m_lock);
  if (m_filled <= 0) return {};
  const int64_t start = (m_writeIndex - m_filled + m_capacity) % m_capacity;
  const int64_t end = start + m_filled;
  std::vector<float> out;
  out.reserve(size_t(m_filled));
  if (end <= m_capacity) {
    out.insert(out.end(), m_storage.begin() + start, m_storage.begin() + end);
  } else {
    out.insert(out.end(), m_storage.begin() + start, m_storage.end());
    out.insert(out.end(), m_storage.begin(), m_storage.begin() + (end - m_capacity));
  }
  return out;
}

void RollingSampleWindow::clear() {
  std::lock_guard guard(m_lock);
  m_writeIndex = 0;
  m_filled = 0;
}

int64_t RollingSampleWindow::filled() const {
  std::lock_guard guard(m_lock);
  return m_filled;
}

int64_t RollingSampleWindow::writeIndex() const {
  std::lock_guard guard(m_lock);
  return m_writeIndex;
}

}  // namespace brevio
