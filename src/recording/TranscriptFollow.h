#pragma once

namespace brevio {

// Whether the live transcript keeps following its newest line. The panel
// view measures its scroll area into a Geometry on every change and replaces
// its follow flag with `follows`.
namespace TranscriptFollow {

// How close to the bottom (in points) still counts as "at the bottom".
inline constexpr double kBottomTolerance = 40.0;

struct Geometry {
  double contentHeight = 0;
  double offset = 0;
  // The visible container plus its top and bottom insets.
  double containerHeight = 0;

  bool operator==(const Geometry&) const = default;
};

bool isNearBottom(const Geometry& geometry);

// The follow flag after the scroll area changed from `before` to `after`.
bool follows(const Geometry& before, const Geometry& after, bool following);

}  // namespace TranscriptFollow

}  // namespace brevio
