#include "team/PersonalSyncLoop.h"

namespace brevio {

PersonalSyncLoop& PersonalSyncLoop::shared() {
  static PersonalSyncLoop* instance = new PersonalSyncLoop;
  return *instance;
}

void PersonalSyncLoop::start() { m_started = true; }

void PersonalSyncLoop::stop() { m_started = false; }

}  // namespace brevio
