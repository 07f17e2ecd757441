// Throwing a meeting away: the undo window over a running recording, its
// teardown once the window runs out, and deleting a note just written.
#include "meeting/BrevioNotchController.h"

#include "agent/AgentBridge.h"
#include "panel/BrevioController.h"
#include "panel/BrevioModel.h"
#include "meeting/MeetingQuestions.h"
#include "panel/DiscardGrace.h"
#include "platform/core/Analytics.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "recording/MeetingRecovery.h"
#include "recording/PendingSummaries.h"
#include "recording/RecordingStore.h"
#include "screen/ScreenContextSession.h"

#include <QFile>

namespace brevio {

BREVIO_LOG_CATEGORY(lcDiscard, "CallLink")

namespace {

constexpr Milliseconds kBinDelay{120};

QString discardedLengthBucket(double seconds) {
  if (seconds < 300) return QStringLiteral("<5min");
  if (seconds < 900) return QStringLiteral("5-15min");
  if (seconds < 1800) return QStringLiteral("15-30min");
  if (seconds < 3600) return QStringLiteral("30-60min");
  return QStringLiteral(">60min");
}

QStringList imagePaths(const QList<LiveNote>& notes) {
  QStringList paths;
  for (const LiveNote& note : notes)
    if (note.imagePath) paths << *note.imagePath;
  return paths;
}

}  // namespace

DiscardGrace& BrevioNotchController::discardGrace() {
  if (!m_discardGrace) m_discardGrace = new DiscardGrace(this);
  return *m_discardGrace;
}

void BrevioNotchController::discardRecording() {
  if (m_model.mode() != BrevioModel::Mode::Recording || m_model.discardPending()) return;
  QPointer<BrevioNotchController> self(this);
  const bool opened = discardGrace().start(kDiscardWindow, [self] {
    if (self) self->discardGraceExpired();
  });
  if (!opened) return;
  m_discardGeneration = m_session.generation();
  m_captureFailedInGrace.reset();
  m_model.setDiscardCountdown(discardGrace().countdown());
  m_model.setDiscardPending(true);
  AgentBridge::shared().resetLiveSession();
  m_binTask.cancel();
  m_binTask = after(kBinDelay, [self] {
    if (!self || !self->m_model.discardPending()) return;
    self->m_expandTask.cancel();
    self->m_expandTask = {};
    self->m_collapseTask.cancel();
    self->m_collapseTask = {};
    self->m_isExpanded = false;
    self->removeOutsideClickMonitor();
    self->m_model.setPinned(false);
    if (self->m_panel) {
      const BrevioModel::Rect anchor = self->m_model.binAnchor();
      self->m_panel->showBin(QRectF(anchor.x, anchor.y, anchor.width, anchor.height));
    }
  });
}

void BrevioNotchController::undoDiscard() {
  if (!discardGrace().isOpen()) return;
  discardGrace().cancel();
  qCInfo(lcDiscard) << "Discard undone from the bin capsule";
  m_binTask.cancel();
  m_binTask = {};
  m_model.setDiscardPending(false);
  resumeLiveSession();
  if (m_captureFailedInGrace) {
    const QString failure = *m_captureFailedInGrace;
    m_captureFailedInGrace.reset();
    captureFailed(failure);
    return;
  }
  refreshSurface();
  expand(true, QStringLiteral("undo_discard"));
}

void BrevioNotchController::discardGraceExpired() {
  m_model.setDiscardPending(false);
  // A window only ever throws away the recording it was opened for.
  if (m_model.mode() != BrevioModel::Mode::Recording || m_session.generation() != m_discardGeneration) return;
  completeDiscard();
}

void BrevioNotchController::completeDiscard() {
  discardGrace().cancel();
  m_model.setDiscardPending(false);
  m_captureFailedInGrace.reset();

  const QDateTime now = Clock::shared().now();
  const QDateTime pressed = m_session.buttonAt().value_or(now);
  const std::optional<MeetingInfo> meeting = currentMeeting();
  std::shared_ptr<MeetingRecovery> recovery = m_session.teardownForDiscard();
  std::optional<QString> folder;
  if (recovery) folder = recovery->sessionDir();

  cancelTranscriptTask();
  m_checkpointTask.cancel();
  m_checkpointTask = {};
  cancelSystemAudioTasks();
  m_questions->supersede();
  m_hangupTask.cancel();
  m_hangupTask = {};

  if (meeting) MeetingMonitor::dismiss(*meeting);
  const QStringList images = imagePaths(m_model.liveNotes());
  AgentBridge::shared().resetLiveSession();
  if (m_screenContext) m_screenContext->discard();
  Analytics::track(QStringLiteral("meeting_discarded"), discardedLengthBucket(double(pressed.msecsTo(now)) / 1000.0));

  m_model.setMode(BrevioModel::Mode::Idle);
  m_model.setPaused(false);
  m_model.setLevel(0);
  m_model.clearVoiceFrames();
  m_model.setCapturingSystemAudio(false);
  m_model.setCallActive(false);
  m_suppressCallSuggestion = m_callSignal.active;
  m_model.setGeneratingNote(false);
  m_model.setProcessingTitle(std::nullopt);
  m_model.setTranscriptConfirmed({});
  m_model.setTranscriptVolatile({});
  m_model.setTranscriptLiveLines({});
  m_model.setTranscriptLiveVolatile({});
  m_model.setTranscriptLines({});
  m_model.setLiveNotes({});
  m_model.setChatMessages({});
  m_model.setAnswer({});
  m_model.setRecordingURL(std::nullopt);
  // Every banner shown now is this meeting's (a start clears the older
  // ones); none may outlive it, as none outlives a finished one.
  m_micBackTask.cancel();
  m_model.setBanner(std::nullopt);

  collapse(std::nullopt);
  refreshSurface();
  QCoro::Task<void> finishing = finishDiscard(QPointer<BrevioNotchController>(this), recovery, images, folder);
  Q_UNUSED(finishing);
}

QCoro::Task<void> BrevioNotchController::finishDiscard(QPointer<BrevioNotchController> self,
                                                       std::shared_ptr<MeetingRecovery> recovery, QStringList images,
                                                       std::optional<QString> folder) {
  if (!self) co_return;
  QCoro::Task<MeetingTracks> stopping = self->m_whisper->stop();
  co_await stopping;
  if (!self) co_return;
  self->m_session.endTeardown();
  self->updatePreRoll();
  self->updateCallWatch();
  if (recovery) {
    QCoro::Task<void> draining = recovery->awaitDrain();
    co_await draining;
    recovery->discard();
  }
  for (const QString& image : images) QFile::remove(image);
  qCInfo(lcDiscard) << "Discarded meeting cleared away, nothing of it kept";
  if (!self) co_return;
  self->loadPendingRecovery(folder);
  self->refreshSurface();
}

void BrevioNotchController::discardNote() {
  const std::optional<QUrl> note = m_model.lastSavedNote();
  if (!note) return;
  if (m_summaryRetryOwner && m_summaryRetryOwner->note == *note) m_summaryRetryTask.cancel();
  PendingSummaries().remove(*note);
  if (m_pendingSummaryWork && m_pendingSummaryWork->note == *note) m_pendingSummaryWork->task.cancel();
  if (const auto& banner = m_model.banner(); banner && deferredSummaryNotices().contains(banner->text))
    m_model.setBanner(std::nullopt);
  pipeline().discardNote(note->toLocalFile());
  AgentBridge::shared().resetLiveSession();
  if (const std::optional<QUrl> recording = m_model.recordingURL())
    removeRecordingFile(recording->toLocalFile(), recordingsFolder());
  for (const QString& image : imagePaths(m_model.liveNotes())) QFile::remove(image);
  m_model.setLastSavedNote(std::nullopt);
  m_model.setAnswer({});
  m_model.setTranscriptConfirmed({});
  m_model.setTranscriptVolatile({});
  m_model.setTranscriptLiveLines({});
  m_model.setTranscriptLiveVolatile({});
  m_model.setTranscriptLines({});
  m_model.setRecordingURL(std::nullopt);
  m_model.setMeetingNotes({});
  m_model.setMeetingTitle({});
  m_model.setMeetingSummary({});
}

}  // namespace brevio
