#include "audio/InputDownmixer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace brevio {

namespace {
// Single-precision 1 - e^(-0.04): about a 250 ms time constant at 10 ms windows.
constexpr std::uint32_t kWindowAlphaBits = 0x3D209B41u;
constexpr float kSilentEnergy = 1e-7f;
}  // namespace

std::optional<InputDownmixer> InputDownmixer::make(int channels, double sampleRate, long frameCapacity) {
  if (channels <= 0 || !(sampleRate > 0)) {
    return std::nullopt;
  }
  return InputDownmixer(channels, sampleRate, frameCapacity);
}

InputDownmixer::InputDownmixer(int channels, double sampleRate, long frameCapacity)
    : m_channels(channels),
      m_sampleRate(sampleRate),
      m_windowFrames(std::max(1L, static_cast<long>(sampleRate * 0.01))),
      m_windowAlpha(std::bit_cast<float>(kWindowAlphaBits)),
      m_crossfadeFrames(m_windowFrames),
      m_energy(static_cast<std::size_t>(channels), 0.0f),
      m_windowSum(static_cast<std::size_t>(channels), 0.0f),
      m_finite(static_cast<std::size_t>(channels), false),
      m_fadePosition(m_crossfadeFrames) {
  if (channels != 1) {
    m_output.resize(static_cast<std::size_t>(std::max(frameCapacity, 1L)));
  }
}

std::span<float> InputDownmixer::outputBuffer(long frames) {
  if (static_cast<long>(m_output.size()) < frames) {
    m_output.assign(static_cast<std::size_t>(frames), 0.0f);
  }
  return {m_output.data(), static_cast<std::size_t>(frames)};
}

std::optional<std::span<const float>> InputDownmixer::process(const AudioCaptureRing::Drained& drained) {
  if (!drained.isFloat32) {
    return std::nullopt;
  }
  return process(drained.samples, drained.frames, drained.channels);
}

std::optional<std::span<const float>> InputDownmixer::process(const float* interleaved, long frames, int channels) {
  if (frames <= 0 || interleaved == nullptr) {
    return std::nullopt;
  }
  if (channels < 2) {
    // A mono block passes through as it is, copied so the caller owns a stable view.
    auto out = outputBuffer(frames);
    std::memcpy(out.data(), interleaved, static_cast<std::size_t>(frames) * sizeof(float));
    return std::span<const float>(out);
  }
  if (channels != m_channels) {
    return std::nullopt;
  }
  auto out = outputBuffer(frames);
  long frame = 0;
  while (frame < frames) {
    const long segment = std::min(frames - frame, m_windowFrames - m_windowFill);
    for (long k = frame; k < frame + segment; ++k) {
      const float* row = interleaved + k * channels;
      float value;
      if (m_fadePosition < m_crossfadeFrames) {
        ++m_fadePosition;
        const float from = row[m_fadeFrom];
        const float to = row[m_selected];
        value = from + (to - from) * float(m_fadePosition) / float(m_crossfadeFrames);
      } else {
        value = row[m_selected];
      }
      out[static_cast<std::size_t>(k)] = std::isfinite(value) ? value : 0.0f;
      for (int c = 0; c < channels; ++c) {
        m_windowSum[static_cast<std::size_t>(c)] += row[c] * row[c];
      }
    }
    frame += segment;
    m_windowFill += segment;
    if (m_windowFill >= m_windowFrames) {
      m_windowFill = 0;
      finishWindow();
    }
  }
  return std::span<const float>(out);
}

void InputDownmixer::finishWindow() {
  const float factor = m_started ? m_windowAlpha : 1.0f;
  int loudest = -1;
  float loudestEnergy = 0;
  for (int c = 0; c < m_channels; ++c) {
    const auto i = static_cast<std::size_t>(c);
    const float meanSquare = m_windowSum[i] / float(m_windowFrames);
    m_windowSum[i] = 0;
    m_finite[i] = std::isfinite(meanSquare);
    if (!m_finite[i]) {
      m_energy[i] = 0;
      continue;
    }
    m_energy[i] = m_energy[i] + (meanSquare - m_energy[i]) * factor;
    if (loudest < 0 || m_energy[i] > loudestEnergy) {
      loudest = c;
      loudestEnergy = m_energy[i];
    }
  }
  if (loudest < 0) {
    return;
  }
  if (m_fadePosition < m_crossfadeFrames && !m_finite[static_cast<std::size_t>(m_fadeFrom)]) {
    m_fadePosition = m_crossfadeFrames;
  }
  if (!m_started) {
    m_started = true;
    if (loudest == m_selected || !(loudestEnergy > kSilentEnergy)) {
      return;
    }
    m_fadeFrom = m_selected;
    m_selected = loudest;
    m_fadePosition = 0;
    return;
  }
  if (m_finite[static_cast<std::size_t>(m_selected)]) {
    if (m_fadePosition < m_crossfadeFrames || loudest == m_selected) {
      return;
    }
    if (loudestEnergy > kSilentEnergy && loudestEnergy > 2 * m_energy[static_cast<std::size_t>(m_selected)]) {
      m_fadeFrom = m_selected;
      m_selected = loudest;
      m_fadePosition = 0;
    }
    return;
  }
  m_selected = loudest;
  m_fadePosition = m_crossfadeFrames;
}

std::vector<double> startRetryDelays(double total, double step) {
  std::vector<double> delays;
  if (!(total > 0) || !(step > 0) || !(total >= step)) {
    return delays;
  }
  delays.push_back(step);
  for (long k = 2;; ++k) {
    if (step * double(k) * double(k + 1) / 2 > total) {
      break;
    }
    delays.push_back(step * double(k));
  }
  return delays;
}

}  // namespace brevio
