#pragma once

#include "team/TeamPaths.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>

#include <functional>

namespace brevio {

// The launch's move of a personal space out of the team slot, made without
// holding the interface: the file checks that say whether a move (or the
// clean-up a former launch left) is due run on the caller's thread, and the
// move itself, file moves and keyring calls, runs whole on the keyring's
// strand. Whatever reads the team or the personal slot waits for it through
// whenSettled(); with no move due nothing waits.
class PersonalSpaceMoveGate {
 public:
  static PersonalSpaceMoveGate& shared();

  // True when a move was due and has started.
  bool start(const TeamPaths& teamSlot);
  bool isMoving() const { return m_moving; }
  // Runs `then` once no move runs: at once when none does; never once
  // `context` went away.
  void whenSettled(QObject* context, std::function<void()> then);

 private:
  void settle();

  bool m_moving = false;
  QObject m_context;
  QList<QPair<QPointer<QObject>, std::function<void()>>> m_waiters;
};

}  // namespace brevio
