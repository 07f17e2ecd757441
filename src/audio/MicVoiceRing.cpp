#include "audio/MicVoiceRing.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace brevio {

namespace {
long roundUpToPowerOfTwo(long requested) {
  if (requested < 2) {
    return 1;
  }
  return static_cast<long>(std::bit_ceil(static_cast<unsigned long>(requested)));
}

long roundHalfAway(double v) { return static_cast<long>(std::round(v)); }
}  // namespace

MicVoiceRing::MicVoiceRing(long requestedCapacity)
    : m_capacity(roundUpToPowerOfTwo(requestedCapacity)),
      m_mask(static_cast<std::uint64_t>(m_capacity) - 1),
      m_cells(new std::atomic<std::uint32_t>[static_cast<std::size_t>(m_capacity)]) {
  for (long i = 0; i < m_capacity; ++i) {
    m_cells[static_cast<std::size_t>(i)].store(0, std::memory_order_relaxed);
  }
}

void MicVoiceRing::beginBuild(double sampleRate) {
  std::scoped_lock lock(m_buildLock);
  m_build.generation += 1;
  m_build.sampleRate = sampleRate;
  m_build.start = m_written.load(std::memory_order_acquire);
}

void MicVoiceRing::write(const float* samples, long count) {
  if (count <= 0 || count > m_capacity / 2) {
    return;
  }
  const std::uint64_t w = m_written.load(std::memory_order_relaxed);
  m_claimed.store(w + static_cast<std::uint64_t>(count), std::memory_order_seq_cst);
  // Each cell released after the claim, so that a reader that saw a new
  // sample also sees the claim that warns of it (a plain store on x86).
  for (long i = 0; i < count; ++i) {
    m_cells[(w + static_cast<std::uint64_t>(i)) & m_mask].store(std::bit_cast<std::uint32_t>(samples[i]),
                                                                std::memory_order_release);
  }
  m_written.store(w + static_cast<std::uint64_t>(count), std::memory_order_release);
}

std::vector<VoiceFrame> MicVoiceRing::readFrames(Reader& state, double uptimeSeconds) const {
  Build build;
  {
    std::scoped_lock lock(m_buildLock);
    build = m_build;
  }
  std::vector<VoiceFrame> frames;
  if (!(build.sampleRate > 0)) {
    return frames;
  }
  const std::uint64_t written = m_written.load(std::memory_order_acquire);
  if (build.generation == state.generation) {
    if (written < state.position) {
      state.position = written;
    }
  } else {
    if (state.generation == 0) {
      state.time = uptimeSeconds;
    }
    state.generation = build.generation;
    state.sampleRate = build.sampleRate;
    state.window = std::max(2L, roundHalfAway(build.sampleRate * 0.032));
    state.hop = std::max(1L, roundHalfAway(build.sampleRate * 0.01));
    state.buffer.assign(static_cast<std::size_t>(state.window), 0.0f);
    state.position = std::min(build.start, written);
  }
  const double hopSeconds = double(state.hop) / state.sampleRate;
  const auto window = static_cast<std::uint64_t>(state.window);
  const auto hop = static_cast<std::uint64_t>(state.hop);
  const std::uint64_t keep = 29 * hop + window;
  if (written - state.position > keep) {
    const std::uint64_t k = (written - state.position - keep + hop - 1) / hop;
    state.position += k * hop;
    state.time += double(k) * hopSeconds;
  }
  const auto capacity = static_cast<std::uint64_t>(m_capacity);
  while (state.position + window <= written) {
    if (capacity >= window && m_written.load(std::memory_order_acquire) >= state.position + window &&
        state.position + capacity >= m_claimed.load(std::memory_order_seq_cst)) {
      // Acquired cell by cell rather than behind a fence, which
      // ThreadSanitizer cannot follow (a plain load on x86).
      for (std::uint64_t i = 0; i < window; ++i) {
        state.buffer[i] = std::bit_cast<float>(m_cells[(state.position + i) & m_mask].load(std::memory_order_acquire));
      }
      if (state.position + capacity >= m_claimed.load(std::memory_order_seq_cst)) {
        frames.push_back(analyse(state.buffer.data(), state.window, state.sampleRate, state.time));
      }
    }
    state.position += hop;
    state.time += hopSeconds;
  }
  return frames;
}

VoiceFrame MicVoiceRing::analyse(const float* x, long n, double rate, double at) {
  VoiceFrame frame;
  frame.at = at;
  float energy = 0;
  for (long i = 0; i < n; ++i) {
    energy += x[i] * x[i];
  }
  if (!std::isfinite(energy)) {
    return frame;
  }
  long crossings = 0;
  for (long i = 1; i < n; ++i) {
    if ((x[i - 1] >= 0) != (x[i] >= 0)) {
      ++crossings;
    }
  }
  const float z = float(rate / 48000.0) * float(crossings) / float(n);
  const float level = (20.0f * std::log10(std::sqrt(energy / float(n)) + 0.000000001f) + 52.0f) / 38.0f;
  frame.level = level > 0 ? std::min(level, 1.0f) : 0.0f;
  if (frame.level > 0.15f) {
    const float h = (z - 0.12f) / 0.2f;
    frame.hiss = h > 0 ? std::min(h, 1.0f) : 0.0f;
  }
  if (frame.level > 0.2f && z < 0.2f) {
    const long smallest = static_cast<long>(std::floor(rate / 400.0));
    const long largest = static_cast<long>(std::floor(rate / 75.0));
    if (smallest <= largest && smallest < n) {
      float best = 0;
      long bestLag = 0;
      for (long lag = smallest; lag <= largest && lag < n; lag += 2) {
        float c = 0;
        const long pairs = (n - lag + 1) / 2;
        for (long k = 0; k < pairs; ++k) {
          c += x[2 * k] * x[lag + 2 * k];
        }
        if (c > best) {
          best = c;
          bestLag = lag;
        }
      }
      if (bestLag > 0 && best > 0.3f * energy) {
        const float p = 0.5f * static_cast<float>(std::log2(rate / double(bestLag) / 80.0));
        frame.pitch = p > 0 ? std::min(p, 1.0f) : 0.0f;
      }
    }
  }
  return frame;
}

}  // namespace brevio
