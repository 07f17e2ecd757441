#include "panel/BrevioModel.h"

namespace brevio {

void BrevioModel::setMode(Mode mode) {
  if (m_mode == mode) return;
  m_mode = mode;
  Q_EMIT changed();
}

void BrevioModel::setGeneratingNote(bool generating) {
  if (m_isGeneratingNote == generating) return;
  m_isGeneratingNote = generating;
  Q_EMIT changed();
}

void BrevioModel::setMeetingWorkInFlight(int count) {
  if (m_meetingWorkInFlight == count) return;
  m_meetingWorkInFlight = count;
  Q_EMIT changed();
}

}  // namespace brevio
