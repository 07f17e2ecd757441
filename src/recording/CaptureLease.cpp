#include "recording/CaptureLease.h"

#include "platform/core/ThreadContext.h"

#include <QCoreApplication>

#include <algorithm>

namespace brevio {

namespace {

int g_outstanding = 0;

}  // namespace

int CaptureLease::outstanding() { return g_outstanding; }

void CaptureLease::raiseOutstanding() { ++g_outstanding; }

void CaptureLease::release() {
  {
    std::lock_guard lock(m_lock);
    if (m_spent) return;
    m_spent = true;
  }
  postTo(QCoreApplication::instance(), [] { g_outstanding = std::max(g_outstanding - 1, 0); });
}

bool CaptureLease::isSpent() const {
  std::lock_guard lock(m_lock);
  return m_spent;
}

}  // namespace brevio
