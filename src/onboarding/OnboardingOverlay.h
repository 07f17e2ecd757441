#pragma once

#include <functional>

namespace brevio {

class BrevioModel;

inline constexpr char kDidOnboardKey[] = "didOnboardV1";
inline constexpr char kOnboardingDoneNotification[] = "brevioOnboardingDone";

class OnboardingOverlay {
 public:
  // True while onboarding is not finished.
  static bool pending;
  // True while the onboarding window is open.
  static bool windowOpen;

  // Alerts of other parts shown over onboarding: while one is up the overlay
  // must not float above it.
  static void modalAlertWillShow();
  static void modalAlertDidShow();
  static int modalAlertCount();
  // Whether the overlay window floats above other windows: only while no
  // alert is up and the application is active.
  static bool shouldFloat();
};

// Opens the onboarding overlay when onboarding is not done and none is open.
void presentOnboardingIfNeeded();

// The application's model, for code that has no delegate at hand.
BrevioModel*& sharedModel();

struct AppAnnounce {
  static std::function<void()> openMirror;
};

}  // namespace brevio
