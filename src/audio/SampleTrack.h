#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

namespace brevio {

// One whole track of a recording (16 kHz mono samples), kept in fixed blocks
// so that growing it never moves or copies what it already holds: a meeting
// of hours grows by its audio alone. Copies share the blocks, so a snapshot is
// cheap; the first append after a copy gives the track its own part-filled
// last block, so neither side ever sees the other's later samples.
class SampleTrack {
 public:
  static constexpr std::size_t kBlockSamples = std::size_t{1} << 18;  // about 16 s, 1 MB

  SampleTrack() = default;
  SampleTrack(std::vector<float> samples);  // NOLINT(google-explicit-constructor): a track is its samples

  void append(std::span<const float> samples);
  void clear();

  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  float operator[](std::size_t index) const { return m_blocks[index / kBlockSamples]->at(index % kBlockSamples); }
  float back() const { return (*this)[m_size - 1]; }
  // Writes the samples [from, to), clamped to the track, to `out`; returns
  // how many it wrote.
  std::size_t read(std::size_t from, std::size_t to, float* out) const;
  // The samples [from, to), clamped to the track, in one array.
  std::vector<float> copy(std::size_t from, std::size_t to) const;
  std::vector<float> toVector() const { return copy(0, m_size); }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = float;
    using difference_type = std::ptrdiff_t;
    using pointer = const float*;
    using reference = float;
    const_iterator(const SampleTrack* track, std::size_t index) : m_track(track), m_index(index) {}
    float operator*() const { return (*m_track)[m_index]; }
    const_iterator& operator++() {
      ++m_index;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++m_index;
      return before;
    }
    bool operator==(const const_iterator& other) const { return m_index == other.m_index; }

   private:
    const SampleTrack* m_track;
    std::size_t m_index;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, m_size}; }

  bool operator==(const SampleTrack& other) const;
  bool operator==(const std::vector<float>& samples) const;

  // Memory the blocks take, for tests and measurements.
  std::size_t reservedBytes() const { return m_blocks.size() * kBlockSamples * sizeof(float); }

 private:
  void unshareLastBlock();

  struct Block {
    std::unique_ptr<float[]> samples{new float[kBlockSamples]};
    float at(std::size_t index) const { return samples[index]; }
  };
  std::vector<std::shared_ptr<Block>> m_blocks;
  std::size_t m_size = 0;
};

}  // namespace brevio
