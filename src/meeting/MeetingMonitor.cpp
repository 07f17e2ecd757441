#include "meeting/MeetingMonitor.h"

namespace brevio {

void MeetingMonitor::start() { m_started = true; }

}  // namespace brevio
