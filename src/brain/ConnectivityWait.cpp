#include "brain/ConnectivityWait.h"

#include "platform/core/ThreadContext.h"

#include <QNetworkInformation>

#include <coroutine>
#include <optional>

namespace brevio {

namespace {

std::function<std::unique_ptr<NetworkPathMonitor>()>& monitorFactory() {
  static std::function<std::unique_ptr<NetworkPathMonitor>()> factory;
  return factory;
}

bool isUsable(QNetworkInformation::Reachability reachability) {
  return reachability == QNetworkInformation::Reachability::Online ||
         reachability == QNetworkInformation::Reachability::Unknown;
}

// The first settle decides; later ones change nothing.
struct Gate {
  std::optional<bool> outcome;
  std::coroutine_handle<> waiter;
  QObject* context = nullptr;

  void settle(bool value) {
    if (outcome) return;
    outcome = value;
    if (std::coroutine_handle<> handle = std::exchange(waiter, nullptr))
      postTo(context, [handle] { handle.resume(); });
  }
};

struct GateAwaiter {
  std::shared_ptr<Gate> gate;
  bool await_ready() const noexcept { return gate->outcome.has_value(); }
  void await_suspend(std::coroutine_handle<> handle) {
    gate->waiter = handle;
    gate->context = threadContext();
  }
  bool await_resume() const { return *gate->outcome; }
};

}  // namespace

SystemNetworkPathMonitor::~SystemNetworkPathMonitor() { QObject::disconnect(m_connection); }

void SystemNetworkPathMonitor::start(std::function<void(bool satisfied)> onUpdate) {
  static const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
  QNetworkInformation* information = loaded ? QNetworkInformation::instance() : nullptr;
  if (!information) {
    postTo(threadContext(), [onUpdate] { onUpdate(true); });
    return;
  }
  m_connection = QObject::connect(information, &QNetworkInformation::reachabilityChanged, threadContext(),
                                  [onUpdate](QNetworkInformation::Reachability reachability) {
                                    onUpdate(isUsable(reachability));
                                  });
  const bool usable = isUsable(information->reachability());
  postTo(threadContext(), [onUpdate, usable] { onUpdate(usable); });
}

namespace ConnectivityWait {

void setMonitorFactory(std::function<std::unique_ptr<NetworkPathMonitor>()> factory) {
  monitorFactory() = std::move(factory);
}

QCoro::Task<bool> wait(Milliseconds limit, Milliseconds grace, CancellationToken cancellation) {
  auto gate = std::make_shared<Gate>();
  std::unique_ptr<NetworkPathMonitor> monitor =
      monitorFactory() ? monitorFactory()() : std::make_unique<SystemNetworkPathMonitor>();
  std::weak_ptr<Gate> weakGate = gate;
  monitor->start([weakGate](bool satisfied) {
    if (auto strong = weakGate.lock(); strong && satisfied) strong->settle(true);
  });
  std::unique_ptr<ClockTimer> limitTimer = Clock::shared().schedule(limit, [weakGate] {
    if (auto strong = weakGate.lock()) strong->settle(false);
  });
  QObject* context = threadContext();
  const quint64 cancelId = cancellation.onCancel([weakGate, context] {
    postTo(context, [weakGate] {
      if (auto strong = weakGate.lock()) strong->settle(false);
    });
  });

  const bool online = co_await GateAwaiter{gate};

  cancellation.removeCallback(cancelId);
  limitTimer.reset();
  monitor.reset();
  if (!online) co_return false;
  co_await Clock::shared().sleep(grace, cancellation);
  co_return !cancellation.isCancelled();
}

}  // namespace ConnectivityWait

}  // namespace brevio
