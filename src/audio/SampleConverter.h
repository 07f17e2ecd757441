#pragma once

#include <memory>
#include <optional>
#include <vector>

struct SwrContext;

namespace brevio {

// Converts interleaved 32-bit float audio at any rate and channel count to the
// common format: 16 kHz, mono, 32-bit float. Stateful: the resampler keeps
// its tail between calls, so consecutive blocks join without clicks.
class SampleConverter {
 public:
  static constexpr int kTargetRate = 16000;

  static std::unique_ptr<SampleConverter> make(double inputRate, int inputChannels);
  ~SampleConverter();
  SampleConverter(const SampleConverter&) = delete;
  SampleConverter& operator=(const SampleConverter&) = delete;

  double inputRate() const { return m_inputRate; }
  int inputChannels() const { return m_inputChannels; }

  // The converted samples; empty when the resampler holds them back for now.
  std::vector<float> convert(const float* interleaved, long frames);

  // Output capacity for a block: frames x 16000 / rate + 16.
  static long outputCapacity(long frames, double inputRate);

 private:
  SampleConverter(double inputRate, int inputChannels, SwrContext* context);

  double m_inputRate;
  int m_inputChannels;
  SwrContext* m_context;
};

}  // namespace brevio
