#pragma once

#include <QString>

namespace brevio {

// The screen-context switch and its neighbours. Linux asks no permission to
// photograph the screen: access counts as granted while an X display answers.
namespace ScreenRecordingPermission {

inline constexpr char kEnabledKey[] = "screenContextEnabled";
inline constexpr char kKeepDaysKey[] = "screenKeepDays";
inline constexpr char kEnabledChangedNotification[] = "screenContextEnabledChanged";
// Whether kept frames may be described by the meeting's language model,
// which then receives the text read on screen; off unless the user allows it.
inline constexpr char kDescriptionsKey[] = "screenContextDescriptions";

bool isEnabled();
// Stores the switch and tells the running sessions.
void setEnabled(bool enabled);
// Whether the screen can be photographed (an X display answers).
bool isGranted();
// Days frames are kept: 0 (forever), 7 or 90 when stored so, else 30.
int keepDays();
bool descriptionsAllowed();
void setDescriptionsAllowed(bool allowed);
void setKeepDays(int days);

}  // namespace ScreenRecordingPermission

}  // namespace brevio
