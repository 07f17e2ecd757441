#pragma once

#include <functional>

class QWidget;

namespace brevio {

// The dictation set-up as the onboarding's last beat shows it: the set-up's
// stage at its last step, where the user dictates a first sentence. The
// dictation settings provide it; onboarding wires and starts it.
class OnboardingDictationSetup {
 public:
  virtual ~OnboardingDictationSetup() = default;

  // The set-up's steps, drawn for the stage.
  virtual QWidget* makeFlow(QWidget* parent) = 0;
  // Starts at the last step and keeps the set-up's state current until the
  // set-up is destroyed.
  virtual void begin() = 0;
  // The application quits mid-way: key monitors and warm-up stop, and
  // dictation is switched off again when it was off before the set-up.
  virtual void abandon() = 0;

  // Run when the set-up finishes, is cancelled, or sends the user to the
  // desktop's settings.
  std::function<void()> onFinish;
  std::function<void()> onCancel;
  std::function<void()> leaveForSettings;
};

}  // namespace brevio
