#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "audio/LiveChannelWindow.h"
#include "audio/SampleTrack.h"
#include "audio/TrackSource.h"

namespace brevio {

class MeetingAudioInsurance;

// One energy entry per mixed chunk, for the live recognizer's voice detection.
struct EnergyEntry {
  float rel = 0;  // relative energy against the quietest recent chunk, 0 to 1
  float avg = 0;  // RMS of the chunk
  float max = 0;  // largest magnitude
  float min = 0;  // smallest magnitude
};

// The counters of the system-audio watchdog's current window.
struct SystemAudioWindowCounters {
  double seconds = 0;
  std::uint64_t systemSamples = 0;
  std::uint64_t systemZeroSamples = 0;
  std::uint64_t micLoudSamples = 0;
  bool operator==(const SystemAudioWindowCounters&) const = default;
};

// The mixing data path of one recording: aligns microphone and system chunks,
// mixes them, and stores the three tracks (always of equal length), the
// recent mix for the live recognizer with its energies, and the live window.
// With an insurance the tracks live only in its files and are read back from
// there; without one (it could not start) they are kept in memory.
// Not thread-safe except where noted: the mixer drives it from its mix strand.
class MeetingMix {
 public:
  static constexpr long kLiveLimit = 2'880'000;  // 180 s at 16 kHz
  static constexpr long kMaxLead = 8000;         // 0.5 s
  // The live buffer at its most: the 180 s, the trimmed samples that wait in
  // front of them to be moved out in one go, and a chunk arriving on top.
  static constexpr long kLiveCapacity = kLiveLimit + kLiveLimit / 4 + 16000;

  struct Tracks {
    TrackHandle mix = emptyTrack();
    TrackHandle mic = emptyTrack();
    TrackHandle system = emptyTrack();
  };

  // The mic side arrives; systemActive tells whether a system side is attached.
  void addMic(std::span<const float> chunk, bool systemActive);
  // Returns true when this chunk was the first with sound: the grant is proven.
  bool addSystem(std::span<const float> chunk);
  void flush();
  void clearTracks();
  // Puts a call's pre-roll in front of the tracks; returns the mixed pre-roll.
  std::vector<float> splicePreRoll(std::vector<float> mic, std::vector<float> system);

  Tracks tracks() const;
  long trackLength() const { return m_trackLength; }
  std::size_t micFifoSize() const { return m_micFIFO.size(); }
  std::size_t systemFifoSize() const { return m_sysFIFO.size(); }

  // Called with each mixed chunk after it is stored.
  std::function<void(std::span<const float> mix, std::span<const float> mic, std::span<const float> system)> onAppend;
  MeetingAudioInsurance* insurance = nullptr;
  LiveChannelWindow* liveChannels = nullptr;

  // Watchdog counters.
  SystemAudioWindowCounters window(std::uint64_t nowNanos) const;
  void resetWindow(std::uint64_t nowNanos);
  std::uint64_t loudSystemSamples() const { return m_sysLoudSamples; }
  bool grantProven() const { return m_grantProven; }
  void setGrantProven(bool proven) { m_grantProven = proven; }

  float displayLevel() const { return m_displayLevel; }

  // The live recognizer's view; safe from any thread.
  std::vector<float> audioSamples() const;
  std::vector<float> relativeEnergy() const;
  std::vector<EnergyEntry> energies() const;
  long audioSampleCount() const;
  // Samples ever removed from the front of the live buffer (trims and purges):
  // the absolute index of its first sample.
  long droppedSampleCount() const;
  // Every sample the live buffer ever received, and the stretch [from, to) of
  // them by that absolute count, clamped to what the buffer still holds.
  long capturedSampleCount() const;
  std::vector<float> capturedSamples(long from, long to) const;
  void keepNewestSamples(long count);
  void clearLive();
  int relativeEnergyWindow() const;
  void setRelativeEnergyWindow(int window);

  static float relativeEnergy(float rms, float reference);

 private:
  void mixFIFOs();
  void appendMixed(std::span<const float> mix, std::span<const float> mic, std::span<const float> system);
  void appendLive(std::span<const float> mix, float micRms, float sysRms, float avg, float max, float min);

  void storeTracks(std::span<const float> mix, std::span<const float> mic, std::span<const float> system);

  std::vector<float> m_micFIFO;
  std::vector<float> m_sysFIFO;
  // Used only while there is no insurance to hold the tracks.
  SampleTrack m_mixTrack;
  SampleTrack m_micTrack;
  SampleTrack m_sysTrack;
  // Where this recording's tracks begin in the insurance's files (a start
  // that empties the tracks leaves what was written before behind) and how
  // many samples they hold.
  long m_trackOrigin = 0;
  long m_trackLength = 0;
  std::vector<float> m_mixScratch;
  std::vector<float> m_zeros;
  float m_displayLevel = 0;
  std::uint64_t m_windowStartedAt = 0;
  std::uint64_t m_windowSysSamples = 0;
  std::uint64_t m_windowSysZeros = 0;
  std::uint64_t m_windowMicLoud = 0;
  std::uint64_t m_sysLoudSamples = 0;
  bool m_grantProven = false;

  mutable std::mutex m_sampleLock;
  // The live buffer keeps trimmed samples in front of m_liveOffset until
  // enough gathered to move the array once.
  std::vector<float> m_live;
  long m_liveOffset = 0;
  long m_liveDropped = 0;
  std::deque<EnergyEntry> m_energy;
  std::deque<long> m_energyLengths;  // the chunk length behind each entry
  long m_trimmedSinceEntry = 0;      // samples trimmed from the oldest entry's chunk
  int m_relativeEnergyWindow = 20;
};

}  // namespace brevio
