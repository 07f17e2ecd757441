#pragma once

#include <array>

namespace brevio {

// The six places and shapes of the meeting panel's surface. Never stored.
enum class PanelPlace { notchPill, notchOpen, floatCard, floatPill, notchBin, floatBin };

inline constexpr std::array<PanelPlace, 6> kAllPanelPlaces = {PanelPlace::notchPill, PanelPlace::notchOpen,
                                                             PanelPlace::floatCard, PanelPlace::floatPill,
                                                             PanelPlace::notchBin,  PanelPlace::floatBin};

constexpr bool isNotchPlace(PanelPlace place) {
  return place == PanelPlace::notchPill || place == PanelPlace::notchOpen || place == PanelPlace::notchBin;
}
constexpr bool isFloatingPlace(PanelPlace place) { return !isNotchPlace(place); }
constexpr bool isCardPlace(PanelPlace place) {
  return place == PanelPlace::notchOpen || place == PanelPlace::floatCard;
}
constexpr bool isPillPlace(PanelPlace place) {
  return place == PanelPlace::notchPill || place == PanelPlace::floatPill;
}
constexpr bool isBinPlace(PanelPlace place) {
  return place == PanelPlace::notchBin || place == PanelPlace::floatBin;
}

const char* panelPlaceName(PanelPlace place);

// Corner radii in the order top-left, top-right, bottom-right, bottom-left.
struct CornerRadii {
  double topLeft = 0;
  double topRight = 0;
  double bottomRight = 0;
  double bottomLeft = 0;
  bool operator==(const CornerRadii&) const = default;
};

}  // namespace brevio
