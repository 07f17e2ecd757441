#pragma once

#include <vector>

namespace brevio {

// The pre-roll of a detected call: the last 300 s of microphone and system
// audio kept while no recording runs, handed to the recording that starts.
class PreRollCapture {
 public:
  // 300 s at 16 kHz.
  static constexpr long kWindowSamples = 4'800'000;
  static constexpr int kSampleRate = 16'000;

  struct Taken {
    std::vector<float> mic;
    std::vector<float> system;

    // Length in seconds of the spliced pre-roll (both sides are equally long).
    double seconds() const { return double(mic.size()) / kSampleRate; }
  };

  // Both windows brought to one length ending at the take: the longer side
  // keeps its newest samples; a side with nothing becomes zeros as long as
  // the other.
  static Taken align(std::vector<float> mic, std::vector<float> system);

  // Whether the recording should start without this pre-roll: during a call
  // it holds no sound at all. A pre-roll whose system side is silent (system
  // audio not granted, for instance) but whose microphone heard something is
  // kept, so the beginning of the user's own words is not thrown away.
  static bool shouldDrop(const Taken& taken, bool callActive);
};

}  // namespace brevio
