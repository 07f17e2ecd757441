#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <span>

namespace brevio {

// What one microphone tap delivered, for the health line in the log. Written
// from the real-time callback and the drain without locks.
//
// The rates are those of the deliveries themselves, from the first callback
// to the latest: the stream's start (slow on a busy machine) and the time
// since its last delivery (a stop) are no part of what the source gave.
class MicTapHealth {
 public:
  struct Snapshot {
    double elapsed = 0;
    double firstCallbackDelay = 0;
    bool noFirstCallback = true;
    double callbacksPerSecond = 0;
    double framesPerSecond = 0;
    double sinceLastNonzero = 0;
    bool neverNonzero = true;
    double zeroRatio = 0;
  };

  explicit MicTapHealth(std::uint64_t startedAtNanos) : m_startedAt(startedAtNanos) {}

  // Real-time safe: a few atomic operations.
  void recordCallback(std::uint64_t frames, std::uint64_t nowNanos);
  void record(std::span<const float> samples, std::uint64_t nowNanos);

  Snapshot snapshot(std::uint64_t nowNanos) const;
  QString summary(std::uint64_t nowNanos) const;

  std::uint64_t startedAt() const { return m_startedAt; }
  std::uint64_t callbacks() const { return m_callbacks.load(); }
  std::uint64_t framesCaptured() const { return m_framesCaptured.load(); }

 private:
  const std::uint64_t m_startedAt;
  std::atomic<std::uint64_t> m_callbacks{0};
  std::atomic<std::uint64_t> m_framesCaptured{0};
  std::atomic<std::uint64_t> m_firstCallbackAt{0};
  std::atomic<std::uint64_t> m_firstCallbackFrames{0};
  std::atomic<std::uint64_t> m_lastCallbackAt{0};
  std::atomic<std::uint64_t> m_samplesSeen{0};
  std::atomic<std::uint64_t> m_zeroSamples{0};
  std::atomic<std::uint64_t> m_lastNonzeroAt{0};
};

}  // namespace brevio
