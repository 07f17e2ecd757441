#pragma once

#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace brevio {

// The last 180 s of a live recording's microphone and system samples,
// index-aligned, for live speaker attribution. Times are absolute seconds
// since the window began; attributionLevels takes times relative to the
// current capture.
class LiveChannelWindow {
 public:
  static constexpr long kLimit = 2'880'000;  // 180 s at 16 kHz
  static constexpr long kContextSamples = 60 * 16000;
  // Each channel at its most: the 180 s, the trimmed samples that wait in
  // front of them to be moved out in one go, and a chunk arriving on top.
  static constexpr long kCapacity = kLimit + kLimit / 4 + 16000;

  void append(std::span<const float> mic, std::span<const float> system);
  void beginGeneration();
  void reset();  // empty, as at a start that starts the hardware

  double endSeconds() const;
  std::vector<float> micSlice(double from, double to, double sampleRate) const;
  std::vector<float> systemSlice(double from, double to, double sampleRate) const;
  std::pair<float, float> levels(double from, double to, double sampleRate) const;
  std::pair<float, float> attributionLevels(double from, double to, double sampleRate) const;
  // attributionLevels of each `frameSeconds` frame from `from` to `to` (the
  // last frame may be shorter), all with one echo estimate.
  std::vector<std::pair<float, float>> attributionFrames(double from, double to, double sampleRate,
                                                         double frameSeconds) const;

  long trimmed() const;
  int generation() const;
  double origin() const;

 private:
  // Up to a minute of both tracks ending at `to`, and where `from`..`to` lies in it.
  struct AttributionSpan {
    std::vector<float> mic;
    std::vector<float> sys;
    long first = 0;
    long last = 0;
  };
  AttributionSpan attributionSpan(double from, double to, double sampleRate) const;
  std::pair<long, long> clampedRange(double from, double to, double sampleRate) const;  // lock held
  long count() const;                                                                   // lock held
  const float* micData() const { return m_mic.data() + m_offset; }
  const float* sysData() const { return m_sys.data() + m_offset; }

  mutable std::mutex m_lock;
  // Trimmed samples stay in front of m_offset until enough gather to move
  // the arrays once; moving 180 s of audio for every 50 ms chunk would cost
  // more than everything else the mixer does.
  std::vector<float> m_mic;
  std::vector<float> m_sys;
  long m_offset = 0;
  long m_trimmed = 0;
  int m_generation = 0;
  double m_origin = 0;
};

}  // namespace brevio
