#include "panel/PanelPlace.h"

namespace brevio {

const char* panelPlaceName(PanelPlace place) {
  switch (place) {
    case PanelPlace::notchPill: return "notchPill";
    case PanelPlace::notchOpen: return "notchOpen";
    case PanelPlace::floatCard: return "floatCard";
    case PanelPlace::floatPill: return "floatPill";
    case PanelPlace::notchBin: return "notchBin";
    case PanelPlace::floatBin: return "floatBin";
  }
  return "?";
}

}  // namespace brevio
