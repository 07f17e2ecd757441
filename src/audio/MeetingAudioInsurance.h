#pragma once

#include <span>

namespace brevio {

// Where the mixer puts a copy of every mixed chunk while a recording runs, so
// that a crash loses nothing. The recording session implements it; it refuses
// appends under back-pressure on its own, and the mixer does not look.
class MeetingAudioInsurance {
 public:
  virtual ~MeetingAudioInsurance() = default;
  // Called on the mixer's strand with three chunks of one length.
  virtual void append(std::span<const float> mix, std::span<const float> mic, std::span<const float> system) = 0;
};

}  // namespace brevio
