#include "library/LibraryWindow.h"

namespace brevio {
namespace {
std::optional<SettingsTab> g_pendingSettingsTab;
std::optional<SettingsTab> g_shownSettingsTab;
}  // namespace

std::optional<SettingsTab>& pendingSettingsTab() { return g_pendingSettingsTab; }

// The library window itself comes with its own views; until then there is no
// window to show.
bool showLibrary(const std::optional<QString>&, bool) { return false; }

void showLibrarySettings() {
  if (showLibrary(std::nullopt, false)) g_shownSettingsTab = g_pendingSettingsTab.value_or(SettingsTab::General);
  g_pendingSettingsTab.reset();
}

std::optional<SettingsTab> shownSettingsTab() { return g_shownSettingsTab; }

}  // namespace brevio
