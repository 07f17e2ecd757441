#pragma once

#include <QString>

#include <array>
#include <optional>

namespace brevio {

// The tabs of the settings, in sidebar and keyboard order. The library holds
// the selected one; the settings folder draws the panes.
enum class SettingsTab { General, Notes, Copilot, Dictation, Agents, Teams, Devices, AppIcon };

inline constexpr std::array<SettingsTab, 8> kAllSettingsTabs{
    SettingsTab::General, SettingsTab::Notes, SettingsTab::Copilot, SettingsTab::Dictation,
    SettingsTab::Agents,  SettingsTab::Teams, SettingsTab::Devices, SettingsTab::AppIcon};

// The tab a view names when it asks for the settings ("copilot", "devices",
// …, as the tab's name in lower case without spaces); General for a name it
// does not know.
SettingsTab settingsTabNamed(const QString& name);

// The settings tab the next showLibrarySettings() opens on.
std::optional<SettingsTab>& pendingSettingsTab();
// The section (its object name) the settings scroll to when they next show
// a page holding it; none for the page's top.
std::optional<QString>& pendingSettingsSection();
inline constexpr char kSpeechSettingsSection[] = "speechSection";

}  // namespace brevio
