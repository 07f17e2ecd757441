#include "meeting/BrevioNotchController.h"

#include "dictation/DictationController.h"
#include "panel/BrevioModel.h"

namespace brevio {

BrevioNotchController::BrevioNotchController(BrevioModel& model, QObject* parent)
    : QObject(parent), m_model(model), m_meetingMonitor(this) {}

bool BrevioNotchController::isBusy() const {
  if (m_model.mode() == BrevioModel::Mode::Recording) return true;
  const DictationController* dictation = DictationController::current();
  return dictation && dictation->isDictating();
}

void BrevioNotchController::start() { m_started = true; }

void BrevioNotchController::showMirror() {}

QCoro::Task<void> BrevioNotchController::prepareLiveEngine() { co_return; }

QCoro::Task<void> BrevioNotchController::adoptLargeModel() { co_return; }

void BrevioNotchController::drainImports() {}

}  // namespace brevio
