#pragma once

#include "onboarding/OnboardingDictationSetup.h"

#include <memory>

namespace brevio {

class DictationSetupModel;

// Onboarding's last beat over the dictation set-up: one set-up model, run
// from its dictation step, whose steps are drawn on the onboarding's stage.
class StageDictationSetup final : public OnboardingDictationSetup {
 public:
  StageDictationSetup();
  ~StageDictationSetup() override;

  QWidget* makeFlow(QWidget* parent) override;
  void begin() override;
  void abandon() override;

  DictationSetupModel& model() const { return *m_model; }

 private:
  std::unique_ptr<DictationSetupModel> m_model;
  bool m_begun = false;
};

}  // namespace brevio
