// The stop raced against its deadline, and the bookkeeping of batch work.
#include "platform/core/Log.h"
#include "recording/CaptureLease.h"
#include "speech/whisper/WhisperEngine.h"

namespace brevio {

BREVIO_LOG_CATEGORY(lcWhisperStop, "WhisperEngine")

namespace {
constexpr qint64 kStopDeadlineSeconds = 5;
constexpr qint64 kBatchIdleWedgeSeconds = 300;
}  // namespace

QCoro::Task<MeetingTracks> WhisperEngine::stop() {
  m_stopDeadlineExpired = false;
  ++m_captureGeneration;
  if (m_abandonStartup) m_abandonStartup->raised = true;
  std::shared_ptr<StreamingTranscriber> streamer = std::exchange(m_streamer, nullptr);
  std::shared_ptr<CaptureProcessor> processor = std::exchange(m_processor, nullptr);
  SharedTask<Unit> liveLoop = std::exchange(m_liveLoop, {});
  std::shared_ptr<CaptureLease> lease = std::exchange(m_captureLease, nullptr);
  m_liveOwnsPipe = true;
  m_stopsBeforeTheClaim->fetch_add(1);
  QPointer<WhisperEngine> self(this);

  const std::optional<MeetingTracks> tracks = co_await raceStopAgainstDeadline(
      teardown(self, streamer, processor, liveLoop, lease, m_stopsBeforeTheClaim));
  if (tracks) co_return *tracks;
  if (self) self->m_stopDeadlineExpired = true;
  qCCritical(lcWhisperStop).noquote()
      << QStringLiteral("The audio engine did not confirm the stop within %1 s — closing the recording without it; "
                        "the note gets what was recorded")
             .arg(kStopDeadlineSeconds);
  if (processor) co_return processor->abandonStop();
  co_return MeetingTracks{};
}

QCoro::Task<std::optional<MeetingTracks>> WhisperEngine::raceStopAgainstDeadline(QCoro::Task<MeetingTracks> teardownTask) {
  AsyncGate<std::optional<MeetingTracks>> race;
  // The teardown is not cancelled when the deadline wins: what it does later
  // (releasing the lease, lowering the claim count) still happens.
  auto runTeardown = [](QCoro::Task<MeetingTracks> task,
                        AsyncGate<std::optional<MeetingTracks>> gate) -> QCoro::Task<void> {
    MeetingTracks tracks = co_await std::move(task);
    gate.open(std::move(tracks));
  };
  auto detached = runTeardown(std::move(teardownTask), race);
  Q_UNUSED(detached);
  const auto deadline =
      Clock::shared().schedule(Milliseconds(kStopDeadlineSeconds * 1000), [race]() mutable { race.open(std::nullopt); });
  co_return co_await race.wait();
}

QCoro::Task<MeetingTracks> WhisperEngine::teardown(QPointer<WhisperEngine> engine,
                                                   std::shared_ptr<StreamingTranscriber> streamer,
                                                   std::shared_ptr<CaptureProcessor> processor,
                                                   SharedTask<Unit> liveLoop, std::shared_ptr<CaptureLease> lease,
                                                   std::shared_ptr<std::atomic<int>> stopsBeforeTheClaim) {
  if (liveLoop.isValid()) {
    liveLoop.cancel();
    co_await liveLoop.settle();
  }
  if (streamer) streamer->stop();
  if (engine) engine->m_liveOwnsPipe = false;
  if (!processor) {
    stopsBeforeTheClaim->fetch_sub(1);
    co_return MeetingTracks{};
  }
  AsyncGate<Unit> confirmation;
  processor->stop([lease, confirmation]() mutable {
    if (lease) lease->release();
    confirmation.open(Unit{});
  });
  stopsBeforeTheClaim->fetch_sub(1);
  MeetingTracks tracks = processor->tracks();
  co_await confirmation.wait();
  co_return tracks;
}

QCoro::Task<void> WhisperEngine::waitWhileBatchRuns() {
  QPointer<WhisperEngine> self(this);
  while (self && self->m_batchTask.isValid()) {
    const auto batch = self->m_batchTask;
    co_await batch.settle();
    co_await yieldOnce();
  }
}

QCoro::Task<void> WhisperEngine::waitForBatchIdle() {
  const auto watchdog = watchForWedge(QStringLiteral("waitForBatchIdle"), kBatchIdleWedgeSeconds);
  co_await waitWhileBatchRuns();
}

QCoro::Task<QVector<TranscriptionResult>> WhisperEngine::trackBatch(SharedTask<QVector<TranscriptionResult>> task) {
  const qint64 ticket = ++m_batchId;
  m_batchTask = task;
  QPointer<WhisperEngine> self(this);
  std::exception_ptr failure;
  QVector<TranscriptionResult> results;
  try {
    results = co_await task.wait();
  } catch (...) {
    failure = std::current_exception();
  }
  if (self && self->m_batchId == ticket) self->m_batchTask = {};
  if (failure) std::rethrow_exception(failure);
  co_return results;
}

std::unique_ptr<ClockTimer> WhisperEngine::watchForWedge(const QString& label, qint64 seconds) {
  return Clock::shared().schedule(Milliseconds(seconds * 1000), [label, seconds] {
    qCCritical(lcWhisperStop).noquote()
        << QStringLiteral("%1 still not finished after %2 s — likely wedged").arg(label).arg(seconds);
  });
}

}  // namespace brevio
