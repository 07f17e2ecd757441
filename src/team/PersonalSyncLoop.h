#pragma once

#include "platform/core/SharedTask.h"
#include "team/TeamSyncCoordinator.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>

namespace brevio {

class UserDefaults;

// Keeps exactly one sync coordinator running for the personal space while
// it is set up on this computer, and none while it is not. It checks at
// start, whenever a setting changes and when asked (`reconcile`); every
// change of state builds a fresh coordinator or retires the current one.
// Starts and stops form a chain, so a coordinator is stopped only after it
// was started and a new one starts only after the old one has stopped.
// Main thread only.
class PersonalSyncLoop : public QObject {
  Q_OBJECT

 public:
  using IsActive = std::function<bool()>;
  using MakeCoordinator = std::function<std::shared_ptr<TeamSyncCoordinator>()>;

  // The process's loop: active while the personal slot beside the team
  // slot holds its marker; it builds nothing until the application gives it
  // its factory.
  static PersonalSyncLoop& shared();

  // `defaults` is whose changes are followed (none: the standard ones).
  PersonalSyncLoop(IsActive isActive, MakeCoordinator makeCoordinator, UserDefaults* defaults = nullptr,
                   QObject* parent = nullptr);

  void setMakeCoordinator(MakeCoordinator makeCoordinator) { m_makeCoordinator = std::move(makeCoordinator); }

  void start();
  void stop();
  void reconcile();

  // The coordinator in use; none while the space is not set up.
  const std::shared_ptr<TeamSyncCoordinator>& coordinator() const { return m_coordinator; }
  bool isObserving() const { return bool(m_observer); }
  // The most recent start or stop (tests wait for it).
  SharedTask<Unit> transition() const { return m_transition; }

 Q_SIGNALS:
  // A coordinator was built or retired.
  void coordinatorChanged();

 private:
  void chain(std::shared_ptr<TeamSyncCoordinator> coordinator, bool starting);

  IsActive m_isActive;
  MakeCoordinator m_makeCoordinator;
  UserDefaults* m_defaults;
  std::shared_ptr<TeamSyncCoordinator> m_coordinator;
  QMetaObject::Connection m_observer;
  SharedTask<Unit> m_transition;
};

}  // namespace brevio
