#include "audio/MeetingMix.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/MeetingAudioInsurance.h"
#include "audio/ResidentCapacity.h"

namespace brevio {
namespace {

constexpr float kLoud = 0.02f;

std::uint64_t countLoud(std::span<const float> chunk) {
  std::uint64_t n = 0;
  for (float s : chunk) n += std::fabs(s) > kLoud ? 1 : 0;
  return n;
}

float rmsOf(std::span<const float> chunk) {
  if (chunk.empty()) return 0;
  double sum = 0;
  for (float s : chunk) sum += double(s) * double(s);
  return static_cast<float>(std::sqrt(sum / double(chunk.size())));
}

}  // namespace

float MeetingMix::relativeEnergy(float rms, float reference) {
  if (std::isinf(reference)) return 0;
  const double r = std::max(double(reference), 1e-8);
  const double value = (20 * std::log10(double(rms)) - 20 * std::log10(r)) / (0 - 20 * std::log10(r));
  if (std::isnan(value)) return 0;
  return static_cast<float>(std::max(0.0, std::min(value, 1.0)));
}

void MeetingMix::addMic(std::span<const float> chunk, bool systemActive) {
  m_windowMicLoud += countLoud(chunk);
  if (systemActive) {
    m_micFIFO.insert(m_micFIFO.end(), chunk.begin(), chunk.end());
    mixFIFOs();
    return;
  }
  m_zeros.assign(chunk.size(), 0.0f);
  appendMixed(chunk, chunk, m_zeros);
}

bool MeetingMix::addSystem(std::span<const float> chunk) {
  bool proven = false;
  if (!m_grantProven) {
    // Nothing guards the speakers' monitor here: a stream that delivers
    // samples is granted, silent or not. Silence only means nothing plays
    // yet, as at the start of a quiet meeting, and is no reason to tell the
    // user that only their microphone is recorded.
    proven = !chunk.empty();
    m_grantProven = proven;
  }
  m_windowSysSamples += chunk.size();
  m_windowSysZeros += static_cast<std::uint64_t>(std::count(chunk.begin(), chunk.end(), 0.0f));
  m_sysLoudSamples += countLoud(chunk);
  m_sysFIFO.insert(m_sysFIFO.end(), chunk.begin(), chunk.end());
  mixFIFOs();
  return proven;
}

void MeetingMix::mixFIFOs() {
  const std::size_t n = std::min(m_micFIFO.size(), m_sysFIFO.size());
  if (n > 0) {
    m_mixScratch.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      m_mixScratch[i] = std::max(-1.0f, std::min(m_micFIFO[i] + m_sysFIFO[i], 1.0f));
    }
    appendMixed(m_mixScratch, std::span<const float>(m_micFIFO).first(n), std::span<const float>(m_sysFIFO).first(n));
    m_micFIFO.erase(m_micFIFO.begin(), m_micFIFO.begin() + static_cast<long>(n));
    m_sysFIFO.erase(m_sysFIFO.begin(), m_sysFIFO.begin() + static_cast<long>(n));
  }
  // A side that leads by more than half a second is emitted against silence:
  // waiting longer would stall the live transcript behind a dead source.
  const long micLead = static_cast<long>(m_micFIFO.size()) - static_cast<long>(m_sysFIFO.size());
  if (micLead > kMaxLead) {
    m_zeros.assign(m_micFIFO.size(), 0.0f);
    appendMixed(m_micFIFO, m_micFIFO, m_zeros);
    m_micFIFO.clear();
  } else if (-micLead > kMaxLead) {
    m_zeros.assign(m_sysFIFO.size(), 0.0f);
    appendMixed(m_sysFIFO, m_zeros, m_sysFIFO);
    m_sysFIFO.clear();
  }
}

void MeetingMix::flush() {
  if (!m_micFIFO.empty()) {
    m_zeros.assign(m_micFIFO.size(), 0.0f);
    appendMixed(m_micFIFO, m_micFIFO, m_zeros);
  }
  if (!m_sysFIFO.empty()) {
    m_zeros.assign(m_sysFIFO.size(), 0.0f);
    appendMixed(m_sysFIFO, m_zeros, m_sysFIFO);
  }
  m_micFIFO.clear();
  m_sysFIFO.clear();
}

void MeetingMix::clearTracks() {
  m_micFIFO.clear();
  m_sysFIFO.clear();
  m_mixTrack.clear();
  m_micTrack.clear();
  m_sysTrack.clear();
  m_trackOrigin += m_trackLength;
  m_trackLength = 0;
}

MeetingMix::Tracks MeetingMix::tracks() const {
  if (!insurance) return {trackInMemory(m_mixTrack), trackInMemory(m_micTrack), trackInMemory(m_sysTrack)};
  return {insurance->track(TrackKind::mix, m_trackOrigin, m_trackLength),
          insurance->track(TrackKind::mic, m_trackOrigin, m_trackLength),
          insurance->track(TrackKind::system, m_trackOrigin, m_trackLength)};
}

void MeetingMix::storeTracks(std::span<const float> mix, std::span<const float> mic, std::span<const float> system) {
  m_trackLength += static_cast<long>(mix.size());
  if (insurance) {
    insurance->append(mix, mic, system);
    return;
  }
  m_mixTrack.append(mix);
  m_micTrack.append(mic);
  m_sysTrack.append(system);
}

std::vector<float> MeetingMix::splicePreRoll(std::vector<float> mic, std::vector<float> system) {
  const std::size_t n = std::max(mic.size(), system.size());
  if (n == 0) return {};
  mic.resize(n, 0.0f);
  system.resize(n, 0.0f);
  std::vector<float> mix(n);
  for (std::size_t i = 0; i < n; ++i) mix[i] = std::max(-1.0f, std::min(mic[i] + system[i], 1.0f));
  clearTracks();
  m_trackLength = static_cast<long>(n);
  if (insurance) {
    insurance->appendWhole(mix, mic, system);
  } else {
    m_micTrack = SampleTrack(std::move(mic));
    m_sysTrack = SampleTrack(std::move(system));
    m_mixTrack = SampleTrack(mix);
  }
  return mix;
}

void MeetingMix::appendMixed(std::span<const float> mix, std::span<const float> mic, std::span<const float> system) {
  storeTracks(mix, mic, system);
  if (liveChannels) liveChannels->append(mic, system);

  float peak = 0;
  float least = std::numeric_limits<float>::infinity();
  for (float s : mix) {
    const float a = std::fabs(s);
    peak = std::max(peak, a);
    least = std::min(least, a);
  }
  if (mix.empty()) least = 0;
  appendLive(mix, rmsOf(mic), rmsOf(system), rmsOf(mix), peak, least);

  const float level = std::min(std::sqrt(std::max(peak, 0.0f)) * 1.9f, 1.0f);
  m_displayLevel = m_displayLevel * 0.55f + level * 0.45f;
  if (onAppend) onAppend(mix, mic, system);
}

void MeetingMix::appendLive(std::span<const float> mix, float micRms, float sysRms, float avg, float max, float min) {
  std::scoped_lock guard(m_sampleLock);
  m_live.insert(m_live.end(), mix.begin(), mix.end());
  const long count = static_cast<long>(m_live.size()) - m_liveOffset;
  if (count > kLiveLimit) {
    const long excess = count - kLiveLimit;
    m_liveOffset += excess;
    m_liveDropped += excess;
    // Drop only the entries whose chunks left the buffer entirely; emptying
    // the list on every trim would leave the recognizer's voice detection
    // blind for the rest of a long meeting.
    m_trimmedSinceEntry += excess;
    while (!m_energyLengths.empty() && m_energyLengths.front() <= m_trimmedSinceEntry) {
      m_trimmedSinceEntry -= m_energyLengths.front();
      m_energyLengths.pop_front();
      m_energy.pop_front();
    }
    if (m_energyLengths.empty()) m_trimmedSinceEntry = 0;
  }
  if (m_liveOffset > kLiveLimit / 4) {
    m_live.erase(m_live.begin(), m_live.begin() + m_liveOffset);
    m_liveOffset = 0;
  }
  float reference = std::numeric_limits<float>::infinity();
  const std::size_t window = static_cast<std::size_t>(std::max(0, m_relativeEnergyWindow));
  const std::size_t from = m_energy.size() > window ? m_energy.size() - window : 0;
  for (std::size_t i = from; i < m_energy.size(); ++i) reference = std::min(reference, m_energy[i].avg);
  const float rel = (micRms > 0.01f || sysRms > 0.01f) ? relativeEnergy(avg, reference) : 0.0f;
  m_energy.push_back({rel, avg, max, min});
  m_energyLengths.push_back(static_cast<long>(mix.size()));
}

SystemAudioWindowCounters MeetingMix::window(std::uint64_t now) const {
  SystemAudioWindowCounters w;
  w.seconds = (m_windowStartedAt != 0 && m_windowStartedAt < now) ? double(now - m_windowStartedAt) / 1e9 : 0;
  w.systemSamples = m_windowSysSamples;
  w.systemZeroSamples = m_windowSysZeros;
  w.micLoudSamples = m_windowMicLoud;
  return w;
}

void MeetingMix::resetWindow(std::uint64_t now) {
  m_windowStartedAt = now;
  m_windowSysSamples = 0;
  m_windowSysZeros = 0;
  m_windowMicLoud = 0;
}

std::vector<float> MeetingMix::audioSamples() const {
  std::scoped_lock guard(m_sampleLock);
  return {m_live.begin() + m_liveOffset, m_live.end()};
}

long MeetingMix::audioSampleCount() const {
  std::scoped_lock guard(m_sampleLock);
  return static_cast<long>(m_live.size()) - m_liveOffset;
}

long MeetingMix::droppedSampleCount() const {
  std::scoped_lock guard(m_sampleLock);
  return m_liveDropped;
}

long MeetingMix::capturedSampleCount() const {
  std::scoped_lock guard(m_sampleLock);
  return m_liveDropped + static_cast<long>(m_live.size()) - m_liveOffset;
}

std::vector<float> MeetingMix::capturedSamples(long from, long to) const {
  std::scoped_lock guard(m_sampleLock);
  const long held = static_cast<long>(m_live.size()) - m_liveOffset;
  const long first = std::clamp(from - m_liveDropped, 0L, held);
  const long last = std::clamp(to - m_liveDropped, first, held);
  const auto begin = m_live.begin() + m_liveOffset;
  return {begin + first, begin + last};
}

std::vector<float> MeetingMix::relativeEnergy() const {
  std::scoped_lock guard(m_sampleLock);
  std::vector<float> values;
  values.reserve(m_energy.size());
  for (const auto& e : m_energy) values.push_back(e.rel);
  return values;
}

std::vector<EnergyEntry> MeetingMix::energies() const {
  std::scoped_lock guard(m_sampleLock);
  return {m_energy.begin(), m_energy.end()};
}

void MeetingMix::keepNewestSamples(long count) {
  std::scoped_lock guard(m_sampleLock);
  const long held = static_cast<long>(m_live.size()) - m_liveOffset;
  if (count < 0 || count >= held) return;
  m_live.erase(m_live.begin(), m_live.begin() + m_liveOffset + (held - count));
  m_liveDropped += held - count;
  m_liveOffset = 0;
}

void MeetingMix::clearLive() {
  std::scoped_lock guard(m_sampleLock);
  m_live.clear();
  reserveResident(m_live, kLiveCapacity);
  m_liveOffset = 0;
  m_liveDropped = 0;
  m_energy.clear();
  m_energyLengths.clear();
  m_trimmedSinceEntry = 0;
}

int MeetingMix::relativeEnergyWindow() const {
  std::scoped_lock guard(m_sampleLock);
  return m_relativeEnergyWindow;
}

void MeetingMix::setRelativeEnergyWindow(int window) {
  std::scoped_lock guard(m_sampleLock);
  m_relativeEnergyWindow = std::max(0, window);
}

}  // namespace brevio
