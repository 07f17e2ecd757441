#include "audio/LiveChannelWindow.h"

#include <algorithm>

#include "audio/EchoAttribution.h"
#include "audio/ResidentCapacity.h"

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
  reserveResident(m_mic, kCapacity);
  reserveResident(m_sys, kCapacity);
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

std::vector<float> LiveChannelWindow::micSlice(double from, double to, double sampleRate) const {
  std::scoped_lock lock(m_lock);
  const auto [first, last] = clampedRange(from, to, sampleRate);
  return {micData() + first, micData() + last};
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

LiveChannelWindow::AttributionSpan LiveChannelWindow::attributionSpan(double from, double to,
                                                                     double sampleRate) const {
  AttributionSpan span;
  std::scoped_lock lock(m_lock);
  std::tie(span.first, span.last) = clampedRange(from + m_origin, to + m_origin, sampleRate);
  const long contextStart = std::max(0L, span.last - static_cast<long>(60 * sampleRate));
  span.mic.assign(micData() + contextStart, micData() + span.last);
  span.sys.assign(sysData() + contextStart, sysData() + span.last);
  // A range longer than the context is measured over the part the
  // context holds; reading before it would run off the copied samples.
  span.first = std::max(span.first, contextStart) - contextStart;
  span.last -= contextStart;
  return span;
}

std::pair<float, float> LiveChannelWindow::attributionLevels(double from, double to, double sampleRate) const {
  const AttributionSpan span = attributionSpan(from, to, sampleRate);
  if (span.last <= span.first) {
    return {0.0f, 0.0f};
  }
  const EchoAttribution echo(span.mic, span.sys);
  const auto count = static_cast<std::size_t>(span.last - span.first);
  return {echo.micLevel(span.first, span.last),
          EchoAttribution::rms(std::span<const float>(span.sys).subspan(static_cast<std::size_t>(span.first), count))};
}

std::vector<std::pair<float, float>> LiveChannelWindow::attributionFrames(double from, double to, double sampleRate,
                                                                          double frameSeconds) const {
  const AttributionSpan span = attributionSpan(from, to, sampleRate);
  std::vector<std::pair<float, float>> frames;
  if (span.last <= span.first) {
    return frames;
  }
  // One echo estimate for the whole stretch: fitting it again for every
  // short frame would cost a minute of context per frame.
  const EchoAttribution echo(span.mic, span.sys);
  const long step = std::max(1L, static_cast<long>(frameSeconds * sampleRate));
  for (long first = span.first; first < span.last; first += step) {
    const long last = std::min(first + step, span.last);
    const auto count = static_cast<std::size_t>(last - first);
    frames.emplace_back(echo.micLevel(first, last),
                        EchoAttribution::rms(std::span<const float>(span.sys).subspan(static_cast<std::size_t>(first), count)));
  }
  return frames;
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
