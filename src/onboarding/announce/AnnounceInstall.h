#pragma once

namespace brevio {

// Puts the announcements behind the library window's hooks: when they are
// due, their modals, Escape and the offer made when the window turns active.
void installAnnouncements();

}  // namespace brevio
