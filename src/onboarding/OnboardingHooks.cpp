#include "onboarding/OnboardingHooks.h"

namespace brevio {

OnboardingHooks& onboardingHooks() {
  static OnboardingHooks hooks;
  return hooks;
}

QString dictationHoldKeyName() {
  const auto& hook = onboardingHooks().holdKeyName;
  return hook ? hook() : QStringLiteral("Right Ctrl");
}

}  // namespace brevio
