#include "recording/TranscriptFollow.h"

namespace brevio::TranscriptFollow {

bool isNearBottom(const Geometry& geometry) {
  const double gap = geometry.contentHeight - (geometry.offset + geometry.containerHeight);
  return gap <= kBottomTolerance;
}

bool follows(const Geometry& before, const Geometry& after, bool following) {
  // A NaN height never equals anything, so it counts as a change.
  const bool contentChanged = !(after.contentHeight == before.contentHeight);
  if (contentChanged) {
    // Growing text moves nothing by itself; only a move upward while it
    // changes tells us where the user wants to be.
    if (after.offset < before.offset) return isNearBottom(after);
    return following;
  }
  return (following && after.offset >= before.offset) || isNearBottom(after);
}

}  // namespace brevio::TranscriptFollow
