#pragma once

#include "audio/MeetingMix.h"
#include "audio/TrackSource.h"

#include <vector>

namespace brevio::test {

// A recording's three tracks read back whole, for checks on short tracks.
struct TrackSamples {
  std::vector<float> mix;
  std::vector<float> mic;
  std::vector<float> system;
};

inline std::vector<float> samplesOf(const TrackHandle& track) {
  const QVector<float> samples = readWhole(*track);
  return {samples.begin(), samples.end()};
}

inline TrackSamples samplesOf(const MeetingMix::Tracks& tracks) {
  return {samplesOf(tracks.mix), samplesOf(tracks.mic), samplesOf(tracks.system)};
}

}  // namespace brevio::test
