#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace brevio {

// One buffer of a producer's buffer list: an interleaved buffer carries all
// channels, a planar list carries one buffer per channel.
struct AudioBufferView {
  const void* data = nullptr;
  std::size_t byteSize = 0;
};

// Carries samples from a real-time audio callback to a timer-driven drain.
// The producer copies and returns: it never allocates and never waits for the
// consumer. When the consumer falls behind, whole producer buffers are dropped
// and counted, never written in part.
class AudioCaptureRing {
 public:
  struct Layout {
    double sampleRate = 0;
    int channels = 0;
    bool sourceIsInterleaved = false;
    bool isFloat32 = false;
    bool operator==(const Layout&) const = default;
  };

  struct Drained {
    const float* samples = nullptr;  // frames x channels, interleaved; valid during the handler only
    long frames = 0;
    double sampleRate = 0;
    int channels = 0;
    bool sourceIsInterleaved = false;
    bool isFloat32 = false;
    long droppedFrames = 0;
  };

  AudioCaptureRing();
  AudioCaptureRing(const AudioCaptureRing&) = delete;
  AudioCaptureRing& operator=(const AudioCaptureRing&) = delete;

  void configure(const Layout& layout, double seconds);
  void write(std::span<const AudioBufferView> buffers);
  void drain(const std::function<void(const Drained&)>& handler);

  // For tests and diagnostics.
  long capacity() const;
  long droppedFrames() const;

 private:
  static bool accepts(const Layout& layout);

  mutable std::mutex m_lock;
  std::mutex m_consumerLock;
  std::vector<float> m_storage;
  std::vector<float> m_scratch;
  long m_capacity = 0;
  long m_readIndex = 0;
  long m_fill = 0;
  Layout m_layout;
  long m_droppedFrames = 0;
};

}  // namespace brevio
