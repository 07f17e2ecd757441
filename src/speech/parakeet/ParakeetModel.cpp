#include "speech/parakeet/ParakeetModel.h"

namespace brevio {

ParakeetModel& ParakeetModel::shared() {
  static ParakeetModel* instance = new ParakeetModel;
  return *instance;
}

// No Parakeet backend is built into this program, so its model is never installed.
void ParakeetModel::refresh() { setState(State::NotInstalled); }

void ParakeetModel::setState(State state) {
  if (m_state == state) return;
  m_state = state;
  Q_EMIT stateChanged();
}

}  // namespace brevio
