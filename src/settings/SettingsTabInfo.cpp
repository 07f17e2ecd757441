#include "settings/SettingsTabInfo.h"

#include <algorithm>

namespace brevio {

QString settingsTabTitle(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::General: return QStringLiteral("General");
    case SettingsTab::Notes: return QStringLiteral("Notes");
    case SettingsTab::Copilot: return QStringLiteral("Copilot");
    case SettingsTab::Dictation: return QStringLiteral("Dictation");
    case SettingsTab::Agents: return QStringLiteral("Agents");
    case SettingsTab::Teams: return QStringLiteral("Team");
    case SettingsTab::Devices: return QStringLiteral("iPhone");
    case SettingsTab::AppIcon: return QStringLiteral("App Icon");
  }
  return {};
}

AppIcon settingsTabGlyph(SettingsTab tab, bool selected) {
  switch (tab) {
    case SettingsTab::General: return selected ? AppIcon::gearFill : AppIcon::gear;
    case SettingsTab::Notes: return AppIcon::library;
    case SettingsTab::Copilot: return selected ? AppIcon::sparkleFill : AppIcon::sparkle;
    case SettingsTab::Dictation: return selected ? AppIcon::microphoneFill : AppIcon::microphone;
    case SettingsTab::Agents: return selected ? AppIcon::terminalFill : AppIcon::terminal;
    case SettingsTab::Teams: return selected ? AppIcon::usersFill : AppIcon::users;
    case SettingsTab::Devices: return selected ? AppIcon::phoneFill : AppIcon::phone;
    case SettingsTab::AppIcon: return AppIcon::image;
  }
  return AppIcon::gear;
}

FeedbackSurface feedbackSurface(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::Notes:
    case SettingsTab::Copilot:
    case SettingsTab::Teams: return FeedbackSurface::meetings;
    case SettingsTab::Dictation: return FeedbackSurface::dictation;
    case SettingsTab::General:
    case SettingsTab::Agents:
    case SettingsTab::Devices:
    case SettingsTab::AppIcon: break;
  }
  return FeedbackSurface::general;
}

SettingsTab settingsTabMoved(SettingsTab tab, int step) {
  const int last = int(kAllSettingsTabs.size()) - 1;
  return kAllSettingsTabs[std::clamp(int(tab) + step, 0, last)];
}

}  // namespace brevio
