#pragma once

#include "platform/core/LandlockRuleset.h"

namespace brevio::test {

// A Landlock ruleset that lets a process do all its rules cover: stacked on
// a process up to the kernel's limit of layers, it leaves the process as it
// was but makes the kernel refuse to confine it any further.
LandlockRuleset::Built rulesetAllowingEverything();

}  // namespace brevio::test
