#include "team/MembershipGate.h"

#include <QMetaObject>

namespace brevio {

bool MembershipGate::tryTake() {
  if (m_busy) return false;
  m_busy = true;
  return true;
}

void MembershipGate::leave() {
  if (m_waiters.empty()) {
    m_busy = false;
    return;
  }
  // The gate stays busy: it belongs to the oldest waiter from now on. It
  // resumes from the event loop, not inside the leaving holder's call.
  const std::coroutine_handle<> next = m_waiters.front();
  m_waiters.pop_front();
  QMetaObject::invokeMethod(&m_context, [next] { next.resume(); }, Qt::QueuedConnection);
}

}  // namespace brevio
