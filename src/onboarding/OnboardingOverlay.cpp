#include "onboarding/OnboardingOverlay.h"

#include <QGuiApplication>

namespace brevio {

bool OnboardingOverlay::pending = false;
bool OnboardingOverlay::windowOpen = false;
std::function<void()> AppAnnounce::openMirror;

namespace {
int alertsOverOnboarding = 0;
}

void OnboardingOverlay::modalAlertWillShow() { ++alertsOverOnboarding; }

void OnboardingOverlay::modalAlertDidShow() {
  if (alertsOverOnboarding > 0) --alertsOverOnboarding;
}

int OnboardingOverlay::modalAlertCount() { return alertsOverOnboarding; }

bool OnboardingOverlay::shouldFloat() {
  return alertsOverOnboarding == 0 && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

BrevioModel*& sharedModel() {
  static BrevioModel* model = nullptr;
  return model;
}

// The onboarding views arrive with their own work; until then there is no
// overlay to open.
void presentOnboardingIfNeeded() {}

}  // namespace brevio
