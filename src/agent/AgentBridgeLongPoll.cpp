// The agent bridge's long polls: a live transcript read that parks until
// something is said, the meeting stops or its wait runs out.

#include "agent/AgentBridge.h"
#include "agent/AgentBridgeInternals.h"
#include "agent/Graphemes.h"

#include <algorithm>

namespace brevio {

namespace {

constexpr double kVolatilePollSeconds = 0.4;
constexpr qsizetype kVolatileJump = 12;

bool endsLikeSentence(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return false;
  static const QString kSentenceEnds = QStringLiteral(".?!\u3002\uFF1F\uFF01");
  return kSentenceEnds.contains(trimmed.back());
}

}  // namespace

QCoro::Task<AgentResponse> AgentBridge::liveTranscript(AgentRequest request, CancellationToken cancelled) {
  const qint64 wait = std::clamp<qint64>(request.waitSeconds.value_or(0), 0, 55);
  AgentResponse first = transcriptSnapshot(request);
  if (wait == 0 || first.error || !first.transcript->events.isEmpty() || first.transcript->ended.value_or(false))
    co_return first;
  if (m_activeWaiters >= kMaxWaiters) {
    co_return errorResponse(QStringLiteral("busy"),
                            QStringLiteral("Tavlin is already following this meeting for %1 agents. Retry the same "
                                           "call in a second.")
                                .arg(kMaxWaiters));
  }
  ++m_activeWaiters;
  const bool includeVolatile = request.includeVolatile.value_or(false);
  const QString rememberedVolatile = first.transcript->volatileText;
  const qsizetype rememberedVolatileLength = graphemeCount(rememberedVolatile);
  const PollFingerprint remembered = fingerprint();
  const Milliseconds deadline = Clock::shared().monotonic() + Milliseconds(wait * 1000);
  QPointer<AgentBridge> self(this);

  while (true) {
    const Milliseconds remaining = deadline - Clock::shared().monotonic();
    if (remaining.count() <= 0) break;
    double timeout = static_cast<double>(remaining.count()) / 1000.0;
    if (includeVolatile) timeout = std::min(timeout, kVolatilePollSeconds);
    co_await waitForSignal(timeout, cancelled);
    if (!self) co_return AgentResponse{};  // the bridge went away; the connection went with it
    if (cancelled.isCancelled()) break;
    if (!isServing()) {
      --m_activeWaiters;
      co_return errorResponse(QStringLiteral("live_access_disabled"), kAgentAccessOffMessage);
    }
    noteAgentActivity(true);
    const PollFingerprint now = fingerprint();
    if (now.session != remembered.session || now.nextSeq != remembered.nextSeq || now.count != remembered.count ||
        !now.recording)
      break;
    if (includeVolatile && m_model) {
      const QString current = m_model->transcriptVolatile();
      const qsizetype growth = graphemeCount(current) - rememberedVolatileLength;
      if (current != rememberedVolatile && growth > 0) {
        if (growth >= kVolatileJump) break;
        if (endsLikeSentence(current)) break;
      }
    }
  }
  AgentResponse answer = transcriptSnapshot(request);
  --m_activeWaiters;
  co_return answer;
}

QCoro::Task<void> AgentBridge::waitForSignal(double timeoutSeconds, CancellationToken cancelled) {
  if (timeoutSeconds <= 0) co_return;
  const quint64 id = m_nextWaiterId++;
  ParkedWait wait;
  m_waiters.insert(id, wait);
  QPointer<AgentBridge> self(this);
  const auto timeout = Milliseconds(static_cast<qint64>(timeoutSeconds * 1000.0));
  std::unique_ptr<ClockTimer> timer = Clock::shared().schedule(timeout, [self, id] {
    if (self) self->resumeWaiter(id);
  });
  const quint64 cancelCallback = cancelled.onCancel([self, id] {
    if (self) self->resumeWaiter(id);
  });
  co_await wait;
  cancelled.removeCallback(cancelCallback);
}

void AgentBridge::resumeWaiter(quint64 id) {
  const auto found = m_waiters.find(id);
  if (found == m_waiters.end()) return;
  ParkedWait wait = found.value();
  m_waiters.erase(found);
  wait.fire();
}

void AgentBridge::wakeAllWaiters() {
  if (m_waiters.isEmpty()) return;
  const auto waiters = std::exchange(m_waiters, {});
  for (ParkedWait wait : waiters) wait.fire();
}

AgentBridge::PollFingerprint AgentBridge::fingerprint() const {
  return {m_sessionId, m_nextSeq, static_cast<qsizetype>(m_events.size()), m_model && m_model->isRecording()};
}

}  // namespace brevio
