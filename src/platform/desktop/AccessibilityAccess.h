#pragma once

namespace brevio {

// Linux asks no program for an accessibility grant: a program can read what
// has the focus and type into other programs when the desktop's
// accessibility bus (AT-SPI) answers and the X server takes synthetic input
// (the XTEST extension). Both checks are quick; main thread.
namespace AccessibilityAccess {

bool accessibilityBusReachable();
bool syntheticInputAvailable();
// Both of the above: what stands for the "trusted for Accessibility" check.
bool trusted();

}  // namespace AccessibilityAccess

// The desktop's settings panes a permission is granted in. Each opens the
// GNOME settings on its pane when they are installed and answers whether
// it did; without them the caller says in words where the setting is.
namespace DesktopSettings {

bool openSoundSettings();
bool openAccessibilitySettings();

}  // namespace DesktopSettings

}  // namespace brevio
