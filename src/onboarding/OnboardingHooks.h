#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <memory>

namespace brevio {

class OnboardingDictationSetup;

// What onboarding reaches in the folders that fill it in at launch. Unset
// entries fall back to what a fresh installation has.
struct OnboardingHooks {
  // The name of the dictation hold key as texts show it ("fn" for the fn
  // preset, else the key's label).
  std::function<QString()> holdKeyName;
  // Quits through the quit guard, as every other quit does.
  std::function<void()> quit;
  // Tells dictation that the speech model is ready (its engine choice
  // again, then its warm-up).
  std::function<void()> nudgeDictation;
  // The dictation set-up of the last beat; without it the beat only says
  // how dictation works and finishes.
  std::function<std::unique_ptr<OnboardingDictationSetup>()> makeDictationSetup;
  // Where the tray icon sits on screen (global, native pixels); empty when
  // unknown. The onboarding window leaves it uncovered, so the tray's menu
  // (Quit at least) stays in reach.
  std::function<QRect()> trayIconArea;
};
OnboardingHooks& onboardingHooks();

// The hold key's name: the hook's answer, else the default key's label.
QString dictationHoldKeyName();

}  // namespace brevio
