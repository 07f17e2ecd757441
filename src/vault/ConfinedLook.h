#pragma once

#include "platform/core/LandlockRuleset.h"
#include "platform/core/ProcessRunner.h"

#include <QString>

#include <chrono>

namespace brevio {

// How long one look of where a sync goes (a question to git or `ssh -G`)
// may take: it connects nowhere, so longer means it hangs on something, or
// that the computer is too busy for now. 8 s unless set otherwise.
std::chrono::milliseconds lookDeadline();
void setLookDeadline(std::chrono::milliseconds deadline);

// The clause a look that was cut at its deadline is told by: where the sync
// goes is not known yet, so the sync waits for the next note, and nothing is
// refused for it.
QString lookNotAnswered(const QString& asked);

// A question a look asks of git or ssh before a sync, run as every git of
// the notes folder runs: under Landlock by `rules` where the kernel offers
// it, with a reaper of its own, so that nothing it starts (the user's
// `Match exec`, a helper git would run) outlives it or the app, and with
// the look's deadline. It connects nowhere: `rules` grant no port.
ProcessResult runConfinedLook(ProcessRequest request, ConfinementRules rules);

// What a look may read and run: the system's folders, the user's git and
// ssh settings, and the programs git, its shell, ssh and Tavlin's own
// stand-ins. Nothing written, no port.
ConfinementRules lookRules();

}  // namespace brevio
