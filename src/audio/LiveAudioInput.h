#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace brevio {

// What the live recognizer reads from the meeting mixer, as if it were its own
// audio source: the most recent mix (at most 180 s of 16 kHz mono samples) with
// one relative-energy value per mixed chunk, and the capture controls.
class LiveAudioInput {
 public:
  using SamplesCallback = std::function<void(const std::vector<float>&)>;

  virtual ~LiveAudioInput() = default;

  virtual std::vector<float> audioSamples() const = 0;
  // Samples removed from the front since the capture began (trims and
  // purges): the absolute index of the first sample audioSamples() returns.
  virtual long droppedSampleCount() const = 0;
  // Keeps only the newest `count` samples; the energies stay as they are.
  virtual void purgeAudioSamples(long keepingLast) = 0;
  virtual std::vector<float> relativeEnergy() const = 0;
  virtual int relativeEnergyWindow() const = 0;
  virtual void setRelativeEnergyWindow(int window) = 0;

  // Start or resume capture, blocking the caller; throws AudioStartError.
  // The callback receives every mixed chunk on the mixer's strand.
  virtual void startRecordingLive(std::optional<std::uint32_t> inputDeviceID, SamplesCallback callback) = 0;
  virtual void resumeRecordingLive(std::optional<std::uint32_t> inputDeviceID, SamplesCallback callback) = 0;
  virtual void pauseRecording() = 0;
  // The meeting stops capture through the mixer itself; this does nothing.
  virtual void stopRecording() = 0;
};

}  // namespace brevio
