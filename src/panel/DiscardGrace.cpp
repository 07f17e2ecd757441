#include "panel/DiscardGrace.h"

#include <QPointer>

namespace brevio {

DiscardGrace::DiscardGrace(QObject* parent) : QObject(parent) {}

DiscardGrace::Sleep DiscardGrace::defaultSleep() {
  return [](Milliseconds duration, CancellationToken token) { return Clock::shared().sleep(duration, token); };
}

bool DiscardGrace::start(Milliseconds length, std::function<void()> onExpire, Sleep sleep) {
  if (m_task) return false;
  const quint64 generation = ++m_generation;
  m_countdown = DiscardCountdown{Clock::shared().monotonic() + length, length};
  m_task.emplace();
  waitOut(QPointer<DiscardGrace>(this), std::move(sleep), length, generation, m_task->token(), std::move(onExpire));
  return true;
}

bool DiscardGrace::cancel() {
  if (!m_task) return false;
  m_task->cancel();
  m_task.reset();
  m_countdown.reset();
  ++m_generation;
  return true;
}

QCoro::Task<void> DiscardGrace::waitOut(QPointer<DiscardGrace> self, Sleep sleep, Milliseconds length,
                                        quint64 generation, CancellationToken token,
                                        std::function<void()> onExpire) {
  const bool slept = co_await sleep(length, token);
  if (!slept || token.isCancelled()) co_return;
  if (!self || self->m_generation != generation || !self->m_task) co_return;
  self->m_task.reset();
  self->m_countdown.reset();
  onExpire();
}

}  // namespace brevio
