// Meetings a crash, a kill or a power loss left unfinished: which one is
// offered, turning it into a note, and throwing it away.
#include "agent/AgentBridge.h"
#include "meeting/BrevioNotchController.h"
#include "meeting/ImportQueue.h"
#include "meeting/MeetingQuestions.h"
#include "panel/BrevioModel.h"
#include "platform/core/Log.h"
#include "recording/MeetingRecovery.h"
#include "speech/parakeet/MeetingEngineChoice.h"
#include "speech/whisper/SegmentFilter.h"

#include <QCoreApplication>
#include <QUuid>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace brevio {

BREVIO_LOG_CATEGORY(lcUnfinishedMeetings, "CallLink")

namespace {

const QString kRecoveredTitle = QStringLiteral("Recovered meeting");
const QString kGiveBackBanner =
    QStringLiteral("Couldn't recover the meeting yet. The audio is still saved, so you can try again.");
// A discarded meeting and the ended meeting the agent bridge holds are the
// same one when their starts lie this close together.
constexpr qint64 kSameMeetingMs = 2000;

void changeWorkInFlight(BrevioModel& model, int delta) { model.setMeetingWorkInFlight(model.meetingWorkInFlight() + delta); }

QList<LiveNote> liveNotesOf(const RecoveryMeta& meta) {
  QList<LiveNote> notes;
  for (const RecoveryMeta::Note& note : meta.notes) {
    LiveNote live;
    live.id = QUuid::createUuid();
    live.at = note.at;
    live.text = note.text;
    live.imagePath = note.imagePath;
    notes << live;
  }
  return notes;
}


}  // namespace

// The controller's second half: unfinished meetings here, the import queue
// and the questions in their own objects.
void BrevioNotchController::installRecoveryImportAndQuestionActions() {
  m_imports = new ImportQueue(*this);
  m_questions = new MeetingQuestions(*this);
  QPointer<BrevioNotchController> self(this);
  m_model.setOnRecoverMeeting([self] {
    if (self) self->recoverMeeting();
  });
  m_model.setOnDiscardRecovery([self] {
    if (self) self->discardRecovery();
  });
  m_model.setOnImportRecordings([self](QList<QUrl> files) {
    if (self) self->m_imports->importRecordings(files);
  });
  m_model.setOnRetryImport([self](ImportRow row) {
    if (self) self->m_imports->retryImport(row);
  });
  m_model.setOnRemoveImport([self](ImportRow row) {
    if (self) self->m_imports->removeImport(row);
  });
  m_model.setOnNoteWorkEnded([self] {
    if (self) self->m_imports->noteWorkEnded();
  });
  m_model.setOnAsk([self](QString question) {
    if (self) self->m_questions->ask(question, std::nullopt);
  });
  m_model.setOnAskNote([self](QString question, std::optional<MeetingNote> note) {
    if (self) self->m_questions->ask(question, note);
  });
  m_model.setOnDismissAnswer([self] {
    if (self) self->m_questions->dismissAnswer();
  });
  m_model.setOnChat([self](QString message) {
    if (self) self->m_questions->chat(message);
  });
}

void BrevioNotchController::drainImports() {
  if (m_imports) m_imports->drainImports();
}

// Offers the newest unfinished meeting other than `excluding`, then lets the
// import queue move on.
void BrevioNotchController::loadPendingRecovery(const std::optional<QString>& excluding) {
  if (m_model.mode() == BrevioModel::Mode::Recording) return;
  std::optional<MeetingRecovery::Session> session = MeetingRecovery::unfinishedSession(excluding);
  // A note save waiting for its retry holds that folder; recovering it too
  // would write the meeting twice.
  if (session && m_pendingSave && m_pendingSave->insuranceDir == session->folder) session.reset();
  if (session) {
    m_model.setPendingRecovery(session->meta);
    m_model.setPendingRecoveryDir(session->folder);
  } else {
    m_model.setPendingRecovery(std::nullopt);
    m_model.setPendingRecoveryDir(std::nullopt);
  }
  drainImports();
}

void BrevioNotchController::recoverMeeting() {
  const std::optional<RecoveryMeta> meta = m_model.pendingRecovery();
  const std::optional<QString> folder = m_model.pendingRecoveryDir();
  if (!meta || !folder || m_model.mode() == BrevioModel::Mode::Recording || m_model.isGeneratingNote()) return;
  m_model.setPendingRecovery(std::nullopt);
  m_model.setPendingRecoveryDir(std::nullopt);
  m_model.setGeneratingNote(true);
  m_model.setRecoveringMeeting(true);
  m_model.setProcessingTitle(meta->title && !meta->title->isEmpty() ? *meta->title : kRecoveredTitle);
  refreshSurface();
  qCInfo(lcUnfinishedMeetings) << "recovering an unfinished meeting";
  QCoro::connect(recoveryJob(QPointer<BrevioNotchController>(this), *folder, *meta, m_session.generation()), this,
                 [] {});
}

QCoro::Task<void> BrevioNotchController::recoveryJob(QPointer<BrevioNotchController> self, QString folder,
                                                     RecoveryMeta meta, int64_t generation) {
  changeWorkInFlight(self->m_model, +1);
  const std::optional<MeetingRecovery::TrackFiles> audio = MeetingRecovery::openTracks(folder);
  if (!audio) {
    qCWarning(lcUnfinishedMeetings) << "recovery: the mix track could not be read";
    self->giveRecoveryBack(folder, meta);
    co_return;
  }

  const TrackHandle mix = audio->mix;
  QCoro::Task<MeetingEngine> choosing = self->chooseFinalPassEngine(MeetingEngines::stored(meta.engine), mix, meta);
  const MeetingEngine chosen = co_await choosing;
  if (!self) co_return;
  MeetingEngine engine = chosen;
  if (!self->m_whisper->pipe()) {
    BrevioModel& model = self->m_model;
    if (model.transcriptionStatus() != TranscriptionStatus::Loading)
      model.setTranscriptionStatus(TranscriptionStatus::Loading);
    const FetchProgress progress = [self](double fraction) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self, fraction] { if (self) self->m_model.setModelDownloadProgress(fraction); }, Qt::QueuedConnection);
    };
    std::optional<QString> failure;
    try {
      QCoro::Task<MeetingEngine> preparing = self->prepareEngine(chosen, progress);
      engine = co_await preparing;
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
    if (!self) co_return;
    self->m_model.setModelDownloadProgress(std::nullopt);
    if (failure) {
      if (self->m_model.transcriptionStatus() != TranscriptionStatus::Error)
        self->m_model.setTranscriptionStatus(TranscriptionStatus::Error);
      self->m_model.setTranscriptionError(*failure);
      qCWarning(lcUnfinishedMeetings).noquote() << QStringLiteral("recovery: the speech engine did not load: %1").arg(*failure);
      self->giveRecoveryBack(folder, meta);
      co_return;
    }
    if (self->m_model.transcriptionStatus() != TranscriptionStatus::Ready)
      self->m_model.setTranscriptionStatus(TranscriptionStatus::Ready);
  }

  FinalPassInput input;
  input.mix = mix;
  input.mic = audio->mic;
  if (audio->system) input.system = *audio->system;
  input.started = meta.startedAt;
  input.title = meta.title;
  input.attendees = meta.attendees;
  input.userNotes = liveNotesOf(meta);
  input.fallback = stripSpecialTokens(meta.transcript);
  input.sessionGeneration = generation;
  input.recoveredFrom = folder;
  input.preRollOffset = 0;
  input.engine = engine;
  QCoro::Task<bool> finishing = self->runFinalPass(std::move(input));
  co_await finishing;
  if (self) changeWorkInFlight(self->m_model, -1);
}

void BrevioNotchController::giveRecoveryBack(const QString& folder, const RecoveryMeta& meta) {
  m_model.setGeneratingNote(false);
  m_model.setPendingRecovery(meta);
  m_model.setPendingRecoveryDir(folder);
  m_model.setProblemText(kGiveBackBanner);
  refreshSurface();
  changeWorkInFlight(m_model, -1);
}

void BrevioNotchController::discardRecovery() {
  if (const std::optional<QString> folder = m_model.pendingRecoveryDir()) MeetingRecovery::removeRecovered(*folder);
  if (const std::optional<RecoveryMeta> meta = m_model.pendingRecovery()) {
    // Coding agents must not go on reading a meeting the user threw away.
    AgentBridge& bridge = AgentBridge::shared();
    const auto& ended = bridge.ended();
    if (ended && std::llabs(ended->startedAt.msecsTo(meta->startedAt)) < kSameMeetingMs) bridge.resetLiveSession();
  }
  loadPendingRecovery(std::nullopt);
}

}  // namespace brevio
