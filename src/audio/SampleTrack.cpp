#include "audio/SampleTrack.h"

#include <algorithm>

namespace brevio {

SampleTrack::SampleTrack(std::vector<float> samples) { append(samples); }

void SampleTrack::append(std::span<const float> samples) {
  if (samples.empty()) return;
  unshareLastBlock();
  while (!samples.empty()) {
    const std::size_t offset = m_size % kBlockSamples;
    if (offset == 0 && m_size / kBlockSamples == m_blocks.size()) m_blocks.push_back(std::make_shared<Block>());
    const std::size_t n = std::min(samples.size(), kBlockSamples - offset);
    std::copy_n(samples.begin(), n, m_blocks[m_size / kBlockSamples]->samples.get() + offset);
    m_size += n;
    samples = samples.subspan(n);
  }
}

// A copy that shares the part-filled last block must never see what is
// written after it was made, nor write into what this track holds: the first
// append after a copy takes a block of its own.
void SampleTrack::unshareLastBlock() {
  const std::size_t filled = m_size % kBlockSamples;
  if (filled == 0 || m_blocks.back().use_count() == 1) return;
  auto own = std::make_shared<Block>();
  std::copy_n(m_blocks.back()->samples.get(), filled, own->samples.get());
  m_blocks.back() = std::move(own);
}

void SampleTrack::clear() {
  m_blocks.clear();
  m_size = 0;
}

std::size_t SampleTrack::read(std::size_t from, std::size_t to, float* out) const {
  to = std::min(to, m_size);
  if (from >= to) return 0;
  const std::size_t count = to - from;
  while (from < to) {
    const std::size_t offset = from % kBlockSamples;
    const std::size_t n = std::min(to - from, kBlockSamples - offset);
    out = std::copy_n(m_blocks[from / kBlockSamples]->samples.get() + offset, n, out);
    from += n;
  }
  return count;
}

std::vector<float> SampleTrack::copy(std::size_t from, std::size_t to) const {
  std::vector<float> out(from < std::min(to, m_size) ? std::min(to, m_size) - from : 0);
  read(from, to, out.data());
  return out;
}

bool SampleTrack::operator==(const SampleTrack& other) const {
  return m_size == other.m_size && std::equal(begin(), end(), other.begin());
}

bool SampleTrack::operator==(const std::vector<float>& samples) const {
  return m_size == samples.size() && std::equal(begin(), end(), samples.begin());
}

}  // namespace brevio
