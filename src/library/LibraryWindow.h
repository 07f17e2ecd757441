#pragma once

#include "library/SettingsTab.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace brevio {

class BrevioModel;
class LibraryView;

// What the library window reaches in the folders above it; the application
// fills these in before the first showLibrary().
struct LibraryWindowHooks {
  BrevioModel* appModel = nullptr;
  // The onboarding window is open (it is brought forward instead), or is
  // about to be put on screen.
  std::function<bool()> onboardingOpen;
  std::function<bool()> onboardingPresenting;
  std::function<void()> raiseOnboarding;
  std::function<void()> quit;
};
LibraryWindowHooks& libraryWindowHooks();

// Opens or reuses the library window and selects the note (a note file path);
// false when it did not show (onboarding is pending or open).
bool showLibrary(const std::optional<QString>& noteFile, bool allowAnnouncements);

// Opens the library on its settings, on the pending tab or else the tab the
// settings showed last, and clears the pending tab.
void showLibrarySettings();

// The settings tab the open library shows, if any (read by tests and the menu).
std::optional<SettingsTab> shownSettingsTab();

// The library window while it exists, and its content.
QWidget* libraryWindow();
LibraryView* libraryView();

// The window's first content size on a screen whose visible frame is given
// (none: no screen): 1240 x 838 scaled down to fit, never narrower than 700.
QSize libraryContentSize(std::optional<QSize> visibleFrame);
// The smallest height the content asks for: 717, or the usable height when
// the screen leaves less.
int libraryMinimumHeight(int usableHeight);

}  // namespace brevio
