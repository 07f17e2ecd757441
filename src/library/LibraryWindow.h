#pragma once

#include <QString>

#include <optional>

namespace brevio {

enum class SettingsTab { General, Notes, Copilot, Dictation, Agents, Teams, Devices, AppIcon };

// The settings tab the next showLibrarySettings() opens on.
std::optional<SettingsTab>& pendingSettingsTab();

// Opens or reuses the library window and selects the note; false when it did
// not show (onboarding is pending or open).
bool showLibrary(const std::optional<QString>& noteFile, bool allowAnnouncements);

// Opens the library on its settings, on the pending tab or else General, and
// clears the pending tab.
void showLibrarySettings();

// The settings tab the open library shows, if any (read by tests and the menu).
std::optional<SettingsTab> shownSettingsTab();

}  // namespace brevio
