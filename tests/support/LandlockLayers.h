#pragma once

#include "platform/core/LandlockRuleset.h"

namespace brevio::test {

// A Landlock ruleset that lets a process do all its rules cover: stacked on
// a process up to the kernel's limit of layers, it leaves the process as it
// was but makes the kernel refuse to confine it any further.
LandlockRuleset::Built rulesetAllowingEverything();

// Every thread of this process, and all it starts, gets `error` for the
// system call `number`, as from a kernel that does not offer it (ENOSYS) or
// not to this user (EPERM). Irreversible: for a child test process only.
bool refuseSystemCall(long number, int error);

// Every thread of this process, and all it starts, is killed (SIGSYS) when
// it closes, or sets the flags of, a descriptor numbered `first` or higher:
// with none open that high, a call there acts on a number nothing holds.
// Irreversible: for a child test process only.
bool killOnDescriptorCallsFrom(int first);

}  // namespace brevio::test
