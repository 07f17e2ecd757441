#include "onboarding/OnboardingOverlay.h"

namespace brevio {

bool OnboardingOverlay::pending = false;
bool OnboardingOverlay::windowOpen = false;
std::function<void()> AppAnnounce::openMirror;

BrevioModel*& sharedModel() {
  static BrevioModel* model = nullptr;
  return model;
}

// The onboarding views arrive with their own work; until then there is no
// overlay to open.
void presentOnboardingIfNeeded() {}

}  // namespace brevio
