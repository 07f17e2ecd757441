#include "recording/CaptureLease.h"

#include "platform/ThreadContext.h"

#include <QCoreApplication>

#include <algorithm>

namespace brevio {

namespace {
int g_leaseCount = 0;
}

int meetingCaptureLeaseCount() { return g_leaseCount; }

void acquireMeetingCaptureLease() { ++g_leaseCount; }

void CaptureLease::release() {
  {
    QMutexLocker lock(&m_mutex);
    if (m_spent) return;
    m_spent = true;
  }
  postTo(QCoreApplication::instance(), [] { g_leaseCount = std::max(0, g_leaseCount - 1); });
}

bool CaptureLease::isSpent() const {
  QMutexLocker lock(&m_mutex);
  return m_spent;
}

}  // namespace brevio
