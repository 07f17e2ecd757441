#pragma once

namespace brevio {

// The user default that names where a settings file that could not be read
// was kept: UserDefaults moves such a file aside on loading (never saving over
// it) and stores its new path here, for the application to tell the user, and
// forget, at its next launch.
inline constexpr char kUnreadableSettingsFileKey[] = "unreadableSettingsFile";

}  // namespace brevio
