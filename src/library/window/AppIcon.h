#pragma once

#include "ui/AppIconChoice.h"

#include <QIcon>

#include <optional>

namespace brevio {

inline constexpr char kShowInDockKey[] = "showInDock";
inline constexpr char kAppIconKey[] = "appIcon";

// Whether the app keeps a taskbar presence of its own. On the desktop the
// taskbar entry is the library window's: "regular" while a window the user
// works in shows, else what the user chose. Kept so callers and tests can
// ask which presence the app is in.
enum class ActivationPolicy { regular, accessory };
ActivationPolicy activationPolicy();

// The app's own icon: the mark, warm white on a dark rounded square, at the
// sizes window lists and switchers ask for. Set as the application's icon at
// launch; without it the desktop showed its generic one.
QIcon ownAppIcon();

// The stored icon choice: a missing or unknown value is the classic icon. A
// value stored in the earlier form is rewritten in the current one.
AppIconChoice storedAppIconChoice();

// "showInDock", on when absent.
bool showInDockEnabled();
// The icon the user chose, or none for the app's own ("classic", unknown or
// absent choices).
std::optional<QIcon> chosenAppIcon();

// Regular presence, the chosen icon, and the library window to the front
// (`libraryJustShown`: it was hidden until a moment ago).
void enterRegularAppMode(bool libraryJustShown = false);
// The presence the user chose, with the chosen icon.
void restoreActivationPolicy();
// As restore, then shows the library again on the next event-loop turn when
// it was visible, so an open library keeps its taskbar entry.
void applyAppIcon();

}  // namespace brevio
