#pragma once

namespace brevio {

inline constexpr char kShowInDockKey[] = "showInDock";
inline constexpr char kAppIconKey[] = "appIcon";

// Applies the chosen application icon to the application's windows.
void applyAppIcon();

}  // namespace brevio
