#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace brevio {

// One 10 ms picture of the voice for the meters: loudness, pitch and hiss.
struct VoiceFrame {
  double at = 0;
  float level = 0;
  std::optional<float> pitch;
  float hiss = 0;
  bool operator==(const VoiceFrame&) const = default;
};

// A single-producer ring of samples in atomic cells. The audio path only
// copies in; readers copy windows out and afterwards check that the writer
// did not overwrite them meanwhile, so no lock sits on the sample path.
class MicVoiceRing {
 public:
  struct Reader {
    std::uint64_t position = 0;
    std::uint64_t generation = 0;
    double sampleRate = 0;
    long window = 0;
    long hop = 0;
    std::vector<float> buffer;
    double time = 0;
  };

  explicit MicVoiceRing(long requestedCapacity);

  void beginBuild(double sampleRate);
  void write(const float* samples, long count);
  std::vector<VoiceFrame> readFrames(Reader& reader, double uptimeSeconds) const;

  long capacity() const { return m_capacity; }
  std::uint64_t written() const { return m_written.load(std::memory_order_acquire); }

  static VoiceFrame analyse(const float* x, long n, double rate, double at);

 private:
  struct Build {
    std::uint64_t generation = 0;
    double sampleRate = 0;
    std::uint64_t start = 0;
  };

  long m_capacity;
  std::uint64_t m_mask;
  std::unique_ptr<std::atomic<std::uint32_t>[]> m_cells;
  std::atomic<std::uint64_t> m_written{0};
  std::atomic<std::uint64_t> m_claimed{0};
  mutable std::mutex m_buildLock;
  Build m_build;
};

template <typename T>
void appendKeepingLast(const std::vector<T>& frames, std::vector<T>& list, std::size_t limit) {
  if (frames.empty()) {
    return;
  }
  list.insert(list.end(), frames.begin(), frames.end());
  if (list.size() > limit) {
    list.erase(list.begin(), list.begin() + static_cast<long>(list.size() - limit));
  }
}

}  // namespace brevio
