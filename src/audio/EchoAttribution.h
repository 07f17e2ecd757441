#pragma once

#include <span>
#include <utility>
#include <vector>

namespace brevio {

// How the system audio leaks back into the microphone when a call plays
// through loudspeakers. 16 kHz tracks: a frame is 320 samples (20 ms).
struct EchoModel {
  float gain = 0;
  int lag = 0;
  float correlation = 0;
  std::vector<float> blockGains;
  bool operator==(const EchoModel&) const = default;

  static EchoModel none() { return {}; }
  static EchoModel fit(std::span<const float> micEnvelope, std::span<const float> systemEnvelope, int lag,
                       float correlation);
};

// The microphone's level over a stretch, with the estimated echo taken out, so
// it compares fairly with the system track's plain level.
class EchoAttribution {
 public:
  EchoAttribution(std::span<const float> mic, std::span<const float> system);

  float micLevel(long first, long end) const;
  const EchoModel& model() const { return m_model; }

  static std::vector<float> rmsEnvelope(std::span<const float> samples);
  static std::vector<float> delayedPeaks(std::span<const float> envelope, int lag);
  static std::pair<int, float> bestLag(std::span<const float> mic, std::span<const float> system);
  static float rms(std::span<const float> samples);

 private:
  float residualLevel(long lo, long hi) const;

  EchoModel m_model;
  std::vector<float> m_mic;
  std::vector<float> m_micEnvelope;
  std::vector<float> m_echoEnvelope;
};

}  // namespace brevio
