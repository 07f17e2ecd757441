#pragma once

namespace brevio {

// Notifications the meeting controller takes in from the settings, which
// post them: the panel's placement changed, and the call prompt or pre-roll
// was switched.
inline constexpr char kPanelPlacementChangedNotification[] = "brevioPanelPlacementChanged";
inline constexpr char kCallSettingsChangedNotification[] = "brevioCallSettingsChanged";

}  // namespace brevio
