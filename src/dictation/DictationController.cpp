#include "dictation/DictationController.h"

#include "panel/BrevioModel.h"

namespace brevio {
namespace {
QPointer<DictationController> g_current;
}

DictationController::DictationController(BrevioModel& model, QObject* parent) : QObject(parent), m_model(model) {
  g_current = this;
}

DictationController::~DictationController() = default;

DictationController* DictationController::current() { return g_current.data(); }

std::optional<DictationController::ArmFailure> DictationController::arm() {
  m_armed = true;
  return std::nullopt;
}

void DictationController::disarm() { m_armed = false; }

void DictationController::warmUp() { m_warmingUp = true; }

}  // namespace brevio
