#pragma once

#include <QMutex>

namespace brevio {

// How many meeting captures hold the microphone; while above 0 the pre-roll
// capture does not restart its own microphone. Main thread.
int meetingCaptureLeaseCount();
void acquireMeetingCaptureLease();

// A one-shot lease on the microphone held by a meeting engine while it
// records. The first release lowers the count (on the main thread, never
// below 0); later releases do nothing. Any thread.
class CaptureLease {
 public:
  CaptureLease() = default;
  CaptureLease(const CaptureLease&) = delete;
  CaptureLease& operator=(const CaptureLease&) = delete;

  void release();
  bool isSpent() const;

 private:
  mutable QMutex m_mutex;
  bool m_spent = false;
};

}  // namespace brevio
