#include "agent/AgentConnect.h"

namespace brevio {

QCoro::Task<void> AgentConnect::verifyRegistrations(QString) { co_return; }

}  // namespace brevio
