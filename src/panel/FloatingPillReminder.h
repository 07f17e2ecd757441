#pragma once

namespace brevio {

class BrevioModel;

// Whether the floating pill shows a meeting reminder: nothing is recording,
// no note is being made, no call runs, and a calendar meeting is coming up.
bool floatingPillShowsReminder(const BrevioModel& model);

}  // namespace brevio
