#include "audio/LiveChannelWindow.h"

#include <algorithm>

#include "audio/EchoAttribution.h"

namespace brevio {

void LiveChannelWindow::append(std::span<const float> mic, std::span<const float> system) {
  std::scoped_lock lock(m_lock);
  m_mic.insert(m_mic.end(), mic.begin(), mic.end());
  m_sys.insert(m_sys.end(), system.begin(), system.end());
  const long shorter = count();
  if (shorter > kLimit) {
    const long excess = shorter - kLimit;
    m_offset += excess;
    m_trimmed += excess;
  }
  if (m_offset > kLimit / 4) {
    m_mic.erase(m_mic.begin(), m_mic.begin() + m_offset);
    m_sys.erase(m_sys.begin(), m_sys.begin() + m_offset);
    m_offset = 0;
  }
}

long LiveChannelWindow::count() const { return static_cast<long>(std::min(m_mic.size(), m_sys.size())) - m_offset; }

void LiveChannelWindow::beginGeneration() {
  std::scoped_lock lock(m_lock);
  m_generation += 1;
  m_origin = double(count() + m_trimmed) / 16000.0;
}

void LiveChannelWindow::reset() {
  std::scoped_lock lock(m_lock);
  m_mic.clear();
  m_sys.clear();
  m_offset = 0;
  m_trimmed = 0;
  m_generation = 0;
  m_origin = 0;
}

double LiveChannelWindow::endSeconds() const {
  std::scoped_lock lock(m_lock);
  return double(count() + m_trimmed) / 16000.0;
}

std::pair<long, long> LiveChannelWindow::clampedRange(double from, double to, double sampleRate) const {
  const long n = count();
  long first = static_cast<long>(from * sampleRate) - m_trimmed;
  long last = static_cast<long>(to * sampleRate) - m_trimmed;
  first = std::clamp(first, 0L, n);
  last = std::min(last, n);
  if (last < first) {
    last = first;
  }
  return {first, last};
}

std::vector<float> LiveChannelWindow::systemSlice(double from, double to, double sampleRate) const {
  std::scoped_lock lock(m_lock);
  const auto [first, last] = clampedRange(from, to, sampleRate);
  return {sysData() + first, sysData() + last};
}

std::pair<float, float> LiveChannelWindow::levels(double from, double to, double sampleRate) const {
  std::scoped_lock lock(m_lock);
  const auto [first, last] = clampedRange(from, to, sampleRate);
  return {EchoAttribution::rms({micData() + first, static_cast<std::size_t>(last - first)}),
          EchoAttribution::rms({sysData() + first, static_cast<std::size_t>(last - first)})};
}

std::pair<float, float> LiveChannelWindow::attributionLevels(double from, double to, double sampleRate) const {
  std::vector<float> mic;
  std::vector<float> sys;
  long first = 0;
  long last = 0;
  {
    std::scoped_lock lock(m_lock);
    std::tie(first, last) = clampedRange(from + m_origin, to + m_origin, sampleRate);
    const long contextStart = std::max(0L, last - static_cast<long>(60 * sampleRate));
    mic.assign(micData() + contextStart, micData() + last);
    sys.assign(sysData() + contextStart, sysData() + last);
    // A range longer than the context is measured over the part the
    // context holds; reading before it would run off the copied samples.
    first = std::max(first, contextStart) - contextStart;
    last -= contextStart;
  }
  if (last <= first) {
    return {0.0f, 0.0f};
  }
  const EchoAttribution echo(mic, sys);
  const auto count = static_cast<std::size_t>(last - first);
  return {echo.micLevel(first, last),
          EchoAttribution::rms(std::span<const float>(sys).subspan(static_cast<std::size_t>(first), count))};
}

long LiveChannelWindow::trimmed() const {
  std::scoped_lock lock(m_lock);
  return m_trimmed;
}

int LiveChannelWindow::generation() const {
  std::scoped_lock lock(m_lock);
  return m_generation;
}

double LiveChannelWindow::origin() const {
  std::scoped_lock lock(m_lock);
  return m_origin;
}

}  // namespace brevio
