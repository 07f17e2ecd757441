#include "library/window/SettingsTab.h"

#include <utility>

namespace brevio {

std::optional<SettingsTab>& pendingSettingsTab() {
  static std::optional<SettingsTab> pending;
  return pending;
}

std::optional<QString>& pendingSettingsSection() {
  static std::optional<QString> section;
  return section;
}

SettingsTab settingsTabNamed(const QString& name) {
  static const std::array<std::pair<const char*, SettingsTab>, 8> kNames{{{"general", SettingsTab::General},
                                                                          {"notes", SettingsTab::Notes},
                                                                          {"copilot", SettingsTab::Copilot},
                                                                          {"dictation", SettingsTab::Dictation},
                                                                          {"agents", SettingsTab::Agents},
                                                                          {"teams", SettingsTab::Teams},
                                                                          {"devices", SettingsTab::Devices},
                                                                          {"appicon", SettingsTab::AppIcon}}};
  for (const auto& [key, tab] : kNames)
    if (name == QLatin1String(key)) return tab;
  return SettingsTab::General;
}

}  // namespace brevio
