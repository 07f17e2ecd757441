#include "team/PersonalSyncLoop.h"

#include "platform/core/UserDefaults.h"
#include "team/TeamPaths.h"

namespace brevio {

PersonalSyncLoop& PersonalSyncLoop::shared() {
  // Never released: a stop at quit may still be running when statics go.
  static PersonalSyncLoop* instance = new PersonalSyncLoop(
      [] { return TeamPaths{TeamPaths::defaultRoot(), false, QString()}.personal().holdsPersonalMarker(); }, {});
  return *instance;
}

PersonalSyncLoop::PersonalSyncLoop(IsActive isActive, MakeCoordinator makeCoordinator, UserDefaults* defaults,
                                   QObject* parent)
    : QObject(parent), m_isActive(std::move(isActive)), m_makeCoordinator(std::move(makeCoordinator)), m_defaults(defaults) {}

void PersonalSyncLoop::start() {
  if (!m_observer) {
    UserDefaults& defaults = m_defaults ? *m_defaults : UserDefaults::standard();
    m_observer = connect(&defaults, &UserDefaults::changed, this, [this] { reconcile(); }, Qt::QueuedConnection);
  }
  reconcile();
}

void PersonalSyncLoop::stop() {
  if (m_observer) {
    disconnect(m_observer);
    m_observer = {};
  }
  if (!m_coordinator) return;
  std::shared_ptr<TeamSyncCoordinator> retired = std::move(m_coordinator);
  m_coordinator.reset();
  chain(std::move(retired), false);
  Q_EMIT coordinatorChanged();
}

void PersonalSyncLoop::reconcile() {
  const bool active = m_isActive && m_isActive();
  if (active == bool(m_coordinator)) return;
  if (active) {
    if (!m_makeCoordinator) return;
    m_coordinator = m_makeCoordinator();
    if (!m_coordinator) return;
    chain(m_coordinator, true);
  } else {
    std::shared_ptr<TeamSyncCoordinator> retired = std::move(m_coordinator);
    m_coordinator.reset();
    chain(std::move(retired), false);
  }
  Q_EMIT coordinatorChanged();
}

void PersonalSyncLoop::chain(std::shared_ptr<TeamSyncCoordinator> coordinator, bool starting) {
  const SharedTask<Unit> previous = m_transition;
  m_transition = SharedTask<Unit>::start([previous, coordinator, starting](CancellationToken) -> QCoro::Task<Unit> {
    if (previous.isValid()) co_await previous.settle();
    if (starting) {
      coordinator->start();
      co_await coordinator->requestSync();
    } else {
      co_await coordinator->stop();
    }
    co_return Unit{};
  });
}

}  // namespace brevio
