// Stopping a recording: the synchronous stop, the stop task with its capture
// outcomes, capture failures and the crash-insurance checkpoints.
#include "agent/AgentBridge.h"
#include "meeting/BrevioNotchController.h"
#include "meeting/MeetingMonitor.h"
#include "meeting/MeetingQuestions.h"
#include "panel/BrevioModel.h"
#include "panel/DiscardGrace.h"
#include "platform/core/Analytics.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "recording/MeetingRecovery.h"
#include "screen/ScreenContextSession.h"
#include "screen/ScreenContextStore.h"
#include "speech/whisper/SegmentFilter.h"

#include <QPointer>

namespace brevio {

BREVIO_LOG_CATEGORY(lcStop, "CallLink")

namespace {

constexpr qsizetype kShortCaptureSamples = 16000;
constexpr Milliseconds kCheckpointPeriod{10000};
constexpr qint64 kEndedMatchMs = 2000;

// The live transcript as agents read it once the meeting ended: one cleaned
// paragraph per line.
QString endedTranscript(const QString& confirmed, const QString& volatileText) {
  QStringList paragraphs;
  for (const QString& paragraph : (confirmed + u' ' + volatileText).split(QStringLiteral("\n\n"))) {
    const QString cleaned = stripSpecialTokens(paragraph);
    if (!cleaned.isEmpty()) paragraphs << cleaned;
  }
  return paragraphs.join(u'\n');
}

void changeWorkInFlight(BrevioModel& model, int delta) {
  model.setMeetingWorkInFlight(model.meetingWorkInFlight() + delta);
}

}  // namespace

struct BrevioNotchController::StopSnapshot {
  std::shared_ptr<MeetingRecovery> recovery;
  QList<LiveNote> userNotes;
  int64_t generation = 0;
  QDateTime startedAt;
  MeetingEngine engine = MeetingEngine::whisper;
  std::optional<QString> title;
  QStringList attendees;
  QString liveText;
  double preRollOffset = 0;
  std::optional<QDateTime> captureFailedAt;
};

void BrevioNotchController::stopRecording() {
  // A stop during the discard window keeps the meeting; the window closes,
  // so it can throw away neither this recording nor a later one.
  if (m_discardGrace && m_discardGrace->cancel()) {
    m_model.setDiscardPending(false);
    m_binTask.cancel();
    m_binTask = {};
    m_captureFailedInGrace.reset();
    resumeLiveSession();
  }
  cancelTranscriptTask();
  m_checkpointTask.cancel();
  m_checkpointTask = {};

  auto snapshot = std::make_shared<StopSnapshot>();
  const QDateTime now = Clock::shared().now();
  snapshot->startedAt = m_session.buttonAt().value_or(now);
  snapshot->preRollOffset = m_session.preRollOffset();
  if (const auto meeting = currentMeeting()) {
    snapshot->title = meeting->title;
    snapshot->attendees = meeting->attendees;
    // Recorded: the reminder does not offer it again.
    MeetingMonitor::dismiss(*meeting);
  }
  snapshot->userNotes = m_model.liveNotes();
  const QString confirmed = m_model.transcriptConfirmed();
  const QString volatileText = m_model.transcriptVolatile();
  snapshot->liveText = stripSpecialTokens(confirmed + u' ' + volatileText);

  AgentBridge& bridge = AgentBridge::shared();
  if (bridge.sessionId())
    bridge.setEnded(AgentBridge::EndedMeeting{endedTranscript(confirmed, volatileText), snapshot->startedAt, now});

  if (m_screenContext) {
    if (const auto store = m_screenContext->store()) store->setAgentSession(bridge.sessionId());
    m_screenContext->stop();
  }

  snapshot->generation = m_session.generation();
  snapshot->captureFailedAt = m_captureFailedAt;
  snapshot->engine = m_session.engine();
  snapshot->recovery = m_session.beginTeardown();

  m_questions->supersede();
  m_model.setMode(BrevioModel::Mode::Idle);
  bridge.wakeAllWaiters();
  m_model.setPaused(false);
  m_model.setLevel(0);
  m_model.clearVoiceFrames();
  m_model.setCapturingSystemAudio(false);
  m_model.setCallActive(false);
  // The recorded call is not suggested again while it still runs.
  m_suppressCallSuggestion = m_callSignal.active;
  cancelSystemAudioTasks();
  m_hangupTask.cancel();
  m_hangupTask = {};

  m_model.setGeneratingNote(true);
  m_model.setProcessingTitle(snapshot->title);
  m_model.setProcessingStage(ProcessingStage::Transcribing);
  if (m_model.meetingPass()) m_model.setMeetingPass(std::nullopt);

  collapse(QStringLiteral("stop"));
  Analytics::flushPanelTallies();
  if (m_services.showLibrary) m_services.showLibrary();
  refreshSurface();
  m_model.setAnswer({});

  QCoro::Task<void> task = finishCapture(QPointer<BrevioNotchController>(this), snapshot);
  Q_UNUSED(task);
}

void BrevioNotchController::captureFailed(const QString& reason) {
  // During the undo window the recording goes on; an undo replays the
  // failure, a completed discard drops it.
  if (m_model.discardPending()) {
    m_captureFailedInGrace = reason;
    return;
  }
  qCWarning(lcStop).noquote() << QStringLiteral("capture failed: %1").arg(reason);
  m_captureFailedAt = Clock::shared().now();
  m_model.setProblemText(QStringLiteral("Recording stopped unexpectedly. Saving what was recorded so far."));
  stopRecording();
}

QCoro::Task<void> BrevioNotchController::finishCapture(QPointer<BrevioNotchController> self,
                                                       std::shared_ptr<StopSnapshot> snapshot) {
  if (!self) co_return;
  changeWorkInFlight(self->m_model, +1);
  QCoro::Task<MeetingTracks> stopping = self->m_whisper->stop();
  MeetingTracks tracks = co_await stopping;
  if (!self) co_return;
  BrevioModel& model = self->m_model;
  if (self->m_whisper->stopDeadlineExpired())
    model.setProblemText(QStringLiteral("The microphone stopped responding; the note has what was recorded."));
  self->m_session.endTeardown();
  self->updatePreRoll();
  self->updateCallWatch();

  if (snapshot->recovery) {
    QCoro::Task<void> draining = snapshot->recovery->awaitDrain();
    co_await draining;
    if (!self) co_return;
  }

  if (tracks.mix->size() <= kShortCaptureSamples && snapshot->userNotes.isEmpty()) {
    const bool current = snapshot->generation == self->m_session.generation();
    // A capture that failed on its own already said so; its length or a
    // pending permission is not why it ended.
    const auto sayUnlessFailed = [&model, failed = snapshot->captureFailedAt.has_value()](const QString& text) {
      if (!failed) model.setProblemText(text);
    };
    const std::shared_ptr<MeetingRecovery>& recovery = snapshot->recovery;
    if (recovery && MeetingRecovery::hasRecoverableAudio(recovery->sessionDir())) {
      if (current) {
        model.setGeneratingNote(false);
        model.setProblemText(QStringLiteral(
            "The recording buffers came back empty. The captured audio is safe and offered for recovery."));
        self->loadPendingRecovery(std::nullopt);
        self->refreshSurface();
      }
    } else if (recovery) {
      const QString folder = recovery->sessionDir();
      recovery->discard();
      if (current) {
        AgentBridge::shared().resetLiveSession();
        model.setGeneratingNote(false);
        sayUnlessFailed(QStringLiteral("That recording was under a second, nothing was saved."));
        self->loadPendingRecovery(folder);
        self->refreshSurface();
      }
    } else if (current) {
      AgentBridge& bridge = AgentBridge::shared();
      const auto& ended = bridge.ended();
      if (bridge.sessionId() && ended && std::abs(ended->startedAt.msecsTo(snapshot->startedAt)) < kEndedMatchMs)
        bridge.resetLiveSession();
      model.setGeneratingNote(false);
      sayUnlessFailed(QStringLiteral("Recording never started — the microphone permission was still pending."));
      self->loadPendingRecovery(std::nullopt);
      self->refreshSurface();
    }
    changeWorkInFlight(model, -1);
    co_return;
  }

  QCoro::Task<MeetingEngine> choosing = self->chooseFinalPassEngine(snapshot->engine, tracks.mix, std::nullopt);
  const MeetingEngine engine = co_await choosing;
  if (!self) co_return;
  if (snapshot->recovery) {
    QCoro::Task<void> recording = snapshot->recovery->setFinalPass(engine);
    co_await recording;
    if (!self) co_return;
  }

  FinalPassInput input;
  input.mix = tracks.mix;
  input.mic = tracks.mic;
  input.system = tracks.sys;
  input.started = snapshot->startedAt;
  input.title = snapshot->title;
  input.attendees = snapshot->attendees;
  input.userNotes = snapshot->userNotes;
  input.fallback = snapshot->liveText;
  input.sessionGeneration = snapshot->generation;
  input.recovery = snapshot->recovery;
  input.preRollOffset = snapshot->preRollOffset;
  input.captureEndedAt = snapshot->captureFailedAt;
  input.engine = engine;
  QCoro::Task<bool> finalPass = self->runFinalPass(std::move(input));
  co_await finalPass;
  if (!self) co_return;
  QCoro::Task<void> swapping = self->m_whisper->scheduleLargeSwap();
  co_await swapping;
  if (!self) co_return;
  changeWorkInFlight(self->m_model, -1);
}

void BrevioNotchController::startCheckpointTask() {
  m_checkpointTask.cancel();
  QPointer<BrevioNotchController> self(this);
  m_checkpointTask = SharedTask<Unit>::start([self](CancellationToken token) -> QCoro::Task<Unit> {
    QCoro::Task<void> loop = checkpointLoop(self, token);
    co_await loop;
    co_return Unit{};
  });
}

QCoro::Task<void> BrevioNotchController::checkpointLoop(QPointer<BrevioNotchController> self, CancellationToken token) {
  while (true) {
    QCoro::Task<bool> sleeping = Clock::shared().sleep(kCheckpointPeriod, token);
    co_await sleeping;
    if (!self) co_return;
    MeetingRecovery* recovery = self->m_session.recovery();
    if (self->m_model.mode() == BrevioModel::Mode::Recording && recovery) {
      std::vector<RecoveryMeta::Note> notes;
      for (const LiveNote& note : self->m_model.liveNotes())
        notes.push_back({self->m_session.checkpointNoteTime(note.at), note.text, note.imagePath});
      recovery->checkpoint(self->m_session.checkpointTranscript(self->m_model.transcriptConfirmed()), std::move(notes));
    }
    if (token.isCancelled()) co_return;
  }
}

void BrevioNotchController::resumeLiveSession() { AgentBridge::shared().beginLiveSession(); }

}  // namespace brevio
