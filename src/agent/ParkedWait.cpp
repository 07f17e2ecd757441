#include "agent/ParkedWait.h"

#include "platform/core/ThreadContext.h"

namespace brevio {

void ParkedWait::fire() {
  if (m_state->fired) return;
  m_state->fired = true;
  const std::coroutine_handle<> parked = std::exchange(m_state->parked, {});
  if (parked) postTo(threadContext(), [parked] { parked.resume(); });
}

}  // namespace brevio
