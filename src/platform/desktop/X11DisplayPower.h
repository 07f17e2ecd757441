#pragma once

#include "platform/desktop/X11Access.h"

#include <optional>

namespace brevio {

// Whether power saving has switched the displays off (DPMS standby, suspend
// or off). None when the server offers no DPMS (a virtual or remote
// display) or there is no X display. Main thread; one round trip, cheap
// enough to ask every few seconds, since X sends no event when it happens.
std::optional<bool> displaysAsleep(Display* display = applicationX11Display());

}  // namespace brevio
