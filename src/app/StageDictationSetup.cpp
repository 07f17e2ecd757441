#include "app/StageDictationSetup.h"

#include "dictation/setup/DictationSetupFlow.h"
#include "dictation/setup/DictationSetupModel.h"

namespace brevio {

StageDictationSetup::StageDictationSetup() : m_model(std::make_unique<DictationSetupModel>()) {}

StageDictationSetup::~StageDictationSetup() { m_model->stopWatching(); }

QWidget* StageDictationSetup::makeFlow(QWidget* parent) {
  return new DictationSetupFlow(*m_model, DictationSetupFrame::stage, parent);
}

void StageDictationSetup::begin() {
  // Showing the beat again does not start the set-up over.
  if (m_begun) return;
  m_begun = true;
  // Read at the moment they run: onboarding may set them after this.
  m_model->onFinish = [this] {
    m_model->stopWatching();
    if (onFinish) onFinish();
  };
  m_model->onCancel = [this] {
    m_model->stopWatching();
    if (onCancel) onCancel();
  };
  m_model->stepAsideForSettings = [this] {
    if (leaveForSettings) leaveForSettings();
  };
  // The rights were granted on the way here; the key stays as the user has it.
  m_model->start(DictationSetupStep::dictate);
  m_model->startWatching();
}

void StageDictationSetup::abandon() {
  m_model->stopWatching();
  m_model->dismiss();
}

}  // namespace brevio
