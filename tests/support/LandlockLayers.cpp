#include "support/LandlockLayers.h"

namespace brevio::test {

LandlockRuleset::Built rulesetAllowingEverything() {
  ConfinementRules everything;
  everything.executables << QStringLiteral("/");
  everything.writable << QStringLiteral("/");
  return LandlockRuleset::build(everything);
}

}  // namespace brevio::test
