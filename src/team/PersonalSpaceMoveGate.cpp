#include "team/PersonalSpaceMoveGate.h"

#include "platform/core/SecretStore.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <utility>

namespace brevio {

PersonalSpaceMoveGate& PersonalSpaceMoveGate::shared() {
  // Never released: a move may still be answering when statics go.
  static auto* gate = new PersonalSpaceMoveGate;
  return *gate;
}

bool PersonalSpaceMoveGate::start(const TeamPaths& teamSlot) {
  if (m_moving || !personalSpaceMoveDue(teamSlot)) return false;
  m_moving = true;
  QCoro::Task<bool> moving = SecretStore::whenAnswered([teamSlot] {
    // A throw here would resume the launch on the strand.
    try {
      return movePersonalSpaceOutOfTeamSlot(teamSlot);
    } catch (const std::exception&) {
      return false;
    }
  });
  QCoro::connect(std::move(moving), &m_context, [this](bool) { settle(); });
  return true;
}

void PersonalSpaceMoveGate::whenSettled(QObject* context, std::function<void()> then) {
  if (!m_moving) {
    then();
    return;
  }
  m_waiters.append({QPointer<QObject>(context), std::move(then)});
}

void PersonalSpaceMoveGate::settle() {
  m_moving = false;
  const auto waiters = std::exchange(m_waiters, {});
  for (const auto& [context, then] : waiters)
    if (context) then();
}

}  // namespace brevio
