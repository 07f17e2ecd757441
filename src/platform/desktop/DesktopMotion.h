#pragma once

namespace brevio {

// Whether the desktop asks programs to keep motion down (GNOME's
// "enable-animations" switched off). Read once, on first use; false where
// no desktop setting answers, and then the app's own setting decides.
bool desktopReducesMotion();

}  // namespace brevio
