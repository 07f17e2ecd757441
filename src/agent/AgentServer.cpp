#include "agent/AgentServer.h"

#include <cstdio>

namespace brevio {

QCoro::Task<int> runAgentServer() {
  std::fputs("tavlin: the agent server (--mcp) is not available in this build.\n", stderr);
  co_return 2;
}

}  // namespace brevio
