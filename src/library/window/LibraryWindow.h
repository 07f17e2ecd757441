#pragma once

#include "library/window/AppAnnounceKind.h"
#include "library/window/SettingsTab.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace brevio {

class BrevioModel;
class LibraryState;
class LibraryView;

// The name the window's place and size are saved under.
inline constexpr char kLibraryFrameName[] = "BrevioLibrary";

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
  // The announcements, which onboarding owns: whether the dictation
  // announcement is due, the app announcement due now, their dismissals
  // (the dictation one as the user's "later"; an app one remembered or not,
  // with the reason its usage event carries) and the offer made when the
  // window becomes active and nothing else shows.
  std::function<bool()> dictationAnnounceShouldShow;
  std::function<std::optional<AppAnnounceKind>()> pendingAppAnnounce;
  std::function<void()> dictationAnnounceDismiss;
  std::function<void(AppAnnounceKind kind, bool remember, const QString& reason)> dismissAppAnnounce;
  std::function<void()> offerAnnouncementsWhenIdle;
  // The update the updater found, its install and its dismissal; a change
  // of the version is posted as kUpdateAvailabilityChangedNotification.
  std::function<std::optional<QString>()> availableUpdate;
  std::function<void()> installUpdate;
  std::function<void()> dismissUpdate;
};
LibraryWindowHooks& libraryWindowHooks();
inline constexpr char kUpdateAvailabilityChangedNotification[] = "brevioUpdateAvailabilityChanged";

// Puts an app announcement on the library (the model's `appAnnounce`) and
// counts it as shown.
void markAppAnnounceShown(AppAnnounceKind kind);

// Escape in the library window: dismisses the dictation announcement, else
// the app announcement; false when neither shows (Escape goes on).
// The window's shortcut for Escape reaches the view first, which asks here.
bool libraryHandleEscape(LibraryState& state);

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
