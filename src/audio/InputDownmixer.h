#pragma once

#include <optional>
#include <span>
#include <vector>

#include "audio/AudioCaptureRing.h"

namespace brevio {

// Folds a multi-channel microphone to one channel by following the channel
// that carries the signal: energy is measured in 10 ms windows, smoothed, and
// the output crossfades over 10 ms to a clearly louder channel. Interfaces
// with one live capsule on channel 3 are common; averaging would halve them.
class InputDownmixer {
 public:
  // Fails (nullopt) for fewer than one channel or a rate not above 0.
  static std::optional<InputDownmixer> make(int channels, double sampleRate, long frameCapacity);

  // Interleaved Float32 frames in; the mono result stays valid until the next call.
  std::optional<std::span<const float>> process(const float* interleaved, long frames, int channels);
  std::optional<std::span<const float>> process(const AudioCaptureRing::Drained& drained);

  int channels() const { return m_channels; }
  double sampleRate() const { return m_sampleRate; }
  int selected() const { return m_selected; }
  bool isCrossfading() const { return m_fadePosition < m_crossfadeFrames; }

 private:
  InputDownmixer(int channels, double sampleRate, long frameCapacity);
  std::span<float> outputBuffer(long frames);
  void finishWindow();

  int m_channels;
  double m_sampleRate;
  long m_windowFrames;
  float m_windowAlpha;
  long m_crossfadeFrames;
  std::vector<float> m_energy;
  std::vector<float> m_windowSum;
  std::vector<bool> m_finite;
  std::vector<float> m_output;
  long m_windowFill = 0;
  bool m_started = false;
  int m_selected = 0;
  int m_fadeFrom = 0;
  long m_fadePosition;
};

// The pauses between microphone start attempts: step, 2 x step, ... while
// their running sum stays within total.
std::vector<double> startRetryDelays(double total, double step);

}  // namespace brevio
