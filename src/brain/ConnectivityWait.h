#pragma once

#include "platform/core/Cancellation.h"
#include "platform/core/Clock.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace brevio {

// Reports whether the system has a usable network path. start() must report
// the current state soon after it is called, then every change, on the
// thread that called it.
class NetworkPathMonitor {
 public:
  virtual ~NetworkPathMonitor() = default;
  virtual void start(std::function<void(bool satisfied)> onUpdate) = 0;
};

// The desktop's network state (QNetworkInformation). Where no backend answers,
// the network counts as reachable: a wait must not hang on a machine that
// cannot tell.
class SystemNetworkPathMonitor final : public NetworkPathMonitor {
 public:
  ~SystemNetworkPathMonitor() override;
  void start(std::function<void(bool satisfied)> onUpdate) override;

 private:
  QMetaObject::Connection m_connection;
};

namespace ConnectivityWait {

// Waits until the network path is usable, at most `limit`; after a positive
// answer pauses `grace` so the connection can settle. False when the limit
// passed or the caller cancelled (also during the grace pause).
QCoro::Task<bool> wait(Milliseconds limit, Milliseconds grace, CancellationToken cancellation = {});

// Replaces the monitor each wait creates (tests); an empty function restores
// the system monitor.
void setMonitorFactory(std::function<std::unique_ptr<NetworkPathMonitor>()> factory);

}  // namespace ConnectivityWait

}  // namespace brevio
