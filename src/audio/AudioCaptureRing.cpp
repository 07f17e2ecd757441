#include "audio/AudioCaptureRing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace brevio {

AudioCaptureRing::AudioCaptureRing() : m_storage(1, 0.0f), m_scratch(1, 0.0f) {}

bool AudioCaptureRing::accepts(const Layout& layout) {
  return layout.isFloat32 && layout.channels > 0 && layout.sampleRate > 0;
}

void AudioCaptureRing::configure(const Layout& layout, double seconds) {
  long capacity = 0;
  if (accepts(layout)) {
    const double wanted = double(layout.channels) * layout.sampleRate * seconds;
    // A layout no capture path produces; keep the ring disabled rather than overflow.
    const bool representable = std::isfinite(wanted) && wanted < double(std::numeric_limits<int>::max());
    const long n = representable && wanted > 0 ? static_cast<long>(wanted) : 0;
    capacity = n >= 2 ? n : (representable ? 1 : 0);
  }
  // Allocate before taking a lock so the producer never waits on the allocator.
  std::vector<float> storage(static_cast<std::size_t>(std::max(capacity, 1L)), 0.0f);
  std::vector<float> scratch(storage.size(), 0.0f);
  {
    std::scoped_lock consumer(m_consumerLock);
    std::scoped_lock producer(m_lock);
    m_storage.swap(storage);
    m_scratch.swap(scratch);
    m_capacity = capacity;
    m_droppedFrames = 0;
    m_readIndex = 0;
    m_fill = 0;
    m_layout = layout;
  }
  // The old buffers are freed here, outside both locks.
}

void AudioCaptureRing::write(std::span<const AudioBufferView> buffers) {
  std::scoped_lock producer(m_lock);
  if (m_capacity <= 0 || !accepts(m_layout) || buffers.empty()) {
    return;
  }
  const long channels = m_layout.channels;
  const long bytesPerFrame = 4 * (m_layout.sourceIsInterleaved ? channels : 1);
  const long frames = static_cast<long>(buffers[0].byteSize) / bytesPerFrame;
  if (frames <= 0) {
    return;
  }
  const long samples = frames * channels;
  if (m_capacity - m_fill < samples) {
    m_droppedFrames += frames;
    return;
  }
  const std::size_t needed = m_layout.sourceIsInterleaved ? 1 : static_cast<std::size_t>(channels);
  if (buffers.size() < needed) {
    m_droppedFrames += frames;
    return;
  }
  for (std::size_t i = 0; i < needed; ++i) {
    if (buffers[i].data == nullptr || static_cast<long>(buffers[i].byteSize) < bytesPerFrame * frames) {
      m_droppedFrames += frames;
      return;
    }
  }
  const long w = (m_readIndex + m_fill) % m_capacity;
  if (m_layout.sourceIsInterleaved) {
    const auto* source = static_cast<const float*>(buffers[0].data);
    const long first = std::min(samples, m_capacity - w);
    std::memcpy(m_storage.data() + w, source, static_cast<std::size_t>(first) * sizeof(float));
    if (samples > first) {
      std::memcpy(m_storage.data(), source + first, static_cast<std::size_t>(samples - first) * sizeof(float));
    }
  } else {
    for (long j = 0; j < channels; ++j) {
      const auto* source = static_cast<const float*>(buffers[static_cast<std::size_t>(j)].data);
      for (long k = 0; k < frames; ++k) {
        m_storage[static_cast<std::size_t>((w + k * channels + j) % m_capacity)] = source[k];
      }
    }
  }
  m_fill += samples;
}

void AudioCaptureRing::drain(const std::function<void(const Drained&)>& handler) {
  std::scoped_lock consumer(m_consumerLock);
  Layout layout;
  long dropped = 0;
  long taken = 0;
  {
    std::scoped_lock producer(m_lock);
    layout = m_layout;
    dropped = m_droppedFrames;
    taken = (m_capacity > 0 && accepts(layout)) ? m_fill : 0;
    if (taken > 0) {
      const long first = std::min(taken, m_capacity - m_readIndex);
      std::memcpy(m_scratch.data(), m_storage.data() + m_readIndex, static_cast<std::size_t>(first) * sizeof(float));
      if (taken > first) {
        std::memcpy(m_scratch.data() + first, m_storage.data(),
                    static_cast<std::size_t>(taken - first) * sizeof(float));
      }
      m_readIndex = (m_readIndex + taken) % m_capacity;
      m_fill = 0;
    }
    m_droppedFrames = 0;
  }
  if (taken > 0 || dropped > 0) {
    Drained block;
    block.samples = m_scratch.data();
    block.frames = layout.channels >= 1 ? taken / layout.channels : 0;
    block.sampleRate = layout.sampleRate;
    block.channels = layout.channels;
    block.sourceIsInterleaved = layout.sourceIsInterleaved;
    block.isFloat32 = layout.isFloat32;
    block.droppedFrames = dropped;
    handler(block);
  }
}

long AudioCaptureRing::capacity() const {
  std::scoped_lock producer(m_lock);
  return m_capacity;
}

long AudioCaptureRing::droppedFrames() const {
  std::scoped_lock producer(m_lock);
  return m_droppedFrames;
}

}  // namespace brevio
