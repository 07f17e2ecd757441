// Starting a recording: the synchronous start, the start task, the engine's
// readiness and the live transcript.
#include "agent/AgentBridge.h"
#include "audio/AudioStartError.h"
#include "dictation/DictationController.h"
#include "meeting/BrevioNotchController.h"
#include "meeting/MeetingEngineNotice.h"

#include "panel/BrevioModel.h"
#include "panel/BrevioController.h"
#include "panel/MirrorController.h"
#include "platform/core/Analytics.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/speech/ParakeetBackend.h"
#include "recording/MeetingRecovery.h"
#include "screen/ScreenContextSession.h"
#include "speech/parakeet/MeetingEngineChoice.h"

#include <QCoreApplication>
#include <QPointer>

namespace brevio {

BREVIO_LOG_CATEGORY(lcStart, "CallLink")
BREVIO_LOG_CATEGORY(lcEngineChoice, "WhisperEngine")

namespace {

constexpr double kSampleRate = 16000;
constexpr qint64 kMeetingLinkWindowSeconds = 120;

QList<VoiceFrame> toList(const std::vector<VoiceFrame>& frames) { return QList<VoiceFrame>(frames.begin(), frames.end()); }

QList<LiveTextLine> agentLines(const QVector<LiveSpeakerLine>& lines) {
  QList<LiveTextLine> out;
  out.reserve(lines.size());
  for (const LiveSpeakerLine& line : lines) out.push_back({line.speaker, line.text, line.unsure});
  return out;
}

void setStatus(BrevioModel& model, TranscriptionStatus status) {
  if (model.transcriptionStatus() != status) model.setTranscriptionStatus(status);
}

QCoro::Task<RecordingSession::EngineSettlement> settleEngine() {
  QCoro::Task<MeetingEngineSettlement> settling = MeetingEngines::settle(Milliseconds(5000));
  const MeetingEngineSettlement settled = co_await std::move(settling);
  co_return RecordingSession::EngineSettlement{settled.engine, settled.notice, settled.timedOut};
}

}  // namespace

void BrevioNotchController::startRecording(bool callLinked, bool afterDictation) {
  if (m_services.onboardingOverlayShown && m_services.onboardingOverlayShown()) return;
  if (m_waitingForDictation) return;
  // A dictation take in progress is finished and inserted before the
  // recording claims the microphone.
  DictationController* dictation = DictationController::current();
  if (!afterDictation && dictation &&
      (dictation->isDictating() || dictation->isFinishing() ||
       dictation->holdState() != DictationController::HoldState::Idle)) {
    m_waitingForDictation = true;
    auto startAfter = [](QPointer<BrevioNotchController> owner, QPointer<DictationController> take,
                         bool linked) -> QCoro::Task<void> {
      if (take) co_await take->finishBeforeMeeting();
      if (!owner) co_return;
      owner->m_waitingForDictation = false;
      owner->startRecording(linked, true);
    };
    auto running = startAfter(QPointer<BrevioNotchController>(this), QPointer<DictationController>(dictation), callLinked);
    Q_UNUSED(running);
    return;
  }

  const QDateTime now = Clock::shared().now();
  std::optional<MeetingInfo> meeting = m_model.upcomingMeeting();
  if (meeting && now.secsTo(meeting->start) > kMeetingLinkWindowSeconds) meeting.reset();
  const bool callSeen = m_callSignal.active;

  std::any linked;
  if (meeting) linked = *meeting;
  m_session.begin(std::move(linked), callLinked || callSeen, callSeen);
  const int64_t generation = m_session.generation();

  if (m_services.hideLibrary) m_services.hideLibrary();
  m_model.setMode(BrevioModel::Mode::Recording);
  Analytics::flushPanelTallies();
  if (m_panel) m_panel->forgetDraggedPosition();
  if (m_mirror) m_mirror->hide();
  m_session.markRecording();
  m_session.setEngine(m_session.engine(), std::nullopt);

  m_model.setPaused(false);
  m_model.setPausedTotal(0);
  m_model.setPausedSince(std::nullopt);
  m_model.setGeneratingNote(false);
  m_model.setProcessingTitle(std::nullopt);
  if (m_model.meetingPass()) m_model.setMeetingPass(std::nullopt);
  if (m_model.banner()) m_model.setBanner(std::nullopt);
  m_captureFailedAt.reset();
  if (!m_pendingSave) m_model.setNoteSaveError(std::nullopt);
  if (!m_model.brainConfigured())
    m_model.setProblemText(
        QStringLiteral("No model is set up, so this meeting won't get a summary. Pick a model in Settings."));
  refreshSurface();

  std::pair<QVector<float>, QVector<float>> preRoll;
  if (m_services.takePreRoll) preRoll = m_services.takePreRoll(callSeen);
  const qsizetype preRollSamples = std::max(preRoll.first.size(), preRoll.second.size());
  m_session.setPreRollOffset(double(preRollSamples) / kSampleRate);
  m_model.setRecordingStart(m_session.audioStart());

  AgentBridge::shared().beginLiveSession();
  // Frames are kept under the name the recording's files will carry.
  if (ScreenContextSession* screen = screenContext())
    screen->start(meetingFileStamp(m_session.buttonAt().value_or(now)), AgentBridge::shared().sessionId(),
                  callSeen ? m_callSignal.bundleID : std::nullopt, callSeen ? m_callSignal.appName : std::nullopt,
                  m_brainKind);

  m_model.setLiveNotes({});
  m_model.setChatMessages({});
  m_model.setTranscriptLiveLines({});
  m_model.setTranscriptLiveVolatile({});
  m_model.setTranscriptLines({});
  m_model.setTranscriptConfirmed({});
  m_model.setTranscriptVolatile({});
  m_session.setTranscriptSeedPrefix(0);
  m_model.setRecordingURL(std::nullopt);
  m_model.setMeetingNotes({});
  m_model.setMeetingTitle({});
  m_model.setMeetingSummary({});
  m_model.setAnswer({});
  m_model.setLastSavedNote(std::nullopt);
  m_model.setSystemAudioResolved(false);
  m_model.setCallActive(false);
  if (m_services.hideCallPrompt) m_services.hideCallPrompt();
  m_callWatch.cancel();
  m_callWatch = {};
  m_hangupTask.cancel();
  m_hangupTask = {};

  qCInfo(lcStart).noquote() << QStringLiteral("Recording started; call link: %1")
                                   .arg(callLinked ? QStringLiteral("explicit")
                                                   : callSeen ? QStringLiteral("inferred from active call")
                                                              : QStringLiteral("none"));
  if (m_model.pendingRecovery()) m_model.setPendingRecovery(std::nullopt);
  m_model.setPendingRecoveryDir(std::nullopt);

  std::optional<std::pair<QVector<float>, QVector<float>>> splice;
  if (preRollSamples > 0) splice = std::move(preRoll);
  QCoro::Task<void> task = beginRecording(QPointer<BrevioNotchController>(this), generation, now, std::move(splice));
  Q_UNUSED(task);
}

QCoro::Task<void> BrevioNotchController::beginRecording(QPointer<BrevioNotchController> self, int64_t generation,
                                                        QDateTime now,
                                                        std::optional<std::pair<QVector<float>, QVector<float>>> preRoll) {
  co_await yieldOnce();
  if (!self) co_return;
  bool granted = true;
  if (self->m_services.requestMicrophone) {
    QCoro::Task<bool> asking = self->m_services.requestMicrophone();
    granted = co_await asking;
  }
  if (!self) co_return;
  if (!granted) {
    if (self->m_session.isCurrent(generation))
      self->failStart(QStringLiteral("Tavlin needs microphone access."), QStringLiteral("mic_denied"), std::nullopt);
    co_return;
  }
  if (!self->m_session.isCurrent(generation)) co_return;

  const MeetingEngine engine = MeetingEngines::forNextMeeting().engine;
  self->m_session.setEngine(engine, settleEngine());

  const std::optional<MeetingInfo> meeting = self->currentMeeting();
  std::shared_ptr<MeetingRecovery> recovery;
  if (self->m_services.makeRecovery)
    recovery = self->m_services.makeRecovery(now, meeting ? std::optional<QString>(meeting->title) : std::nullopt,
                                             meeting ? meeting->attendees : QStringList(), engine);
  if (!recovery)
    self->m_model.setProblemText(QStringLiteral(
        "Crash protection couldn't start. The meeting still records. Check free disk space, then try again."));
  self->m_session.setRecovery(recovery);

  BrevioModel* model = &self->m_model;
  QPointer<BrevioModel> guardedModel(model);
  const VoiceFramesCallback onVoice = [self, generation](const std::vector<VoiceFrame>& frames) {
    const QList<VoiceFrame> list = toList(frames);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, generation, list] {
          if (self && self->m_session.isCurrent(generation)) self->m_model.appendVoiceFrames(list);
        },
        Qt::QueuedConnection);
  };
  const std::function<void(float)> onLevel = [guardedModel](float level) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guardedModel, level] {
          if (guardedModel) guardedModel->setLevel(level);
        },
        Qt::QueuedConnection);
  };

  std::optional<QString> captureFailure;
  QString captureReason = QStringLiteral("capture_start");
  try {
    QCoro::Task<void> capture = self->m_whisper->beginCapture(recovery, true, preRoll, engine, onVoice, onLevel);
    co_await capture;
  } catch (const AudioStartError& error) {
    captureFailure = error.user();
    if (error.isTransient()) captureReason = QStringLiteral("mic_start_failed");
  } catch (const std::exception&) {
    captureFailure = QStringLiteral("The microphone didn't start. Reconnect it or pick another mic in System Settings.");
  }
  if (!self) co_return;
  if (captureFailure) {
    if (!self->m_session.isCurrent(generation)) co_return;
    std::optional<QString> folder;
    if (recovery) {
      folder = recovery->sessionDir();
      recovery->discard();
    }
    self->m_session.setRecovery(nullptr);
    self->failStart(captureFailure, captureReason, folder);
    co_return;
  }
  if (!self->m_session.isCurrent(generation)) co_return;

  // Said once the engine is ready, when it is known what transcribes.
  bool parakeetMissing = false;
  if (auto settle = self->m_session.takeEngineSettle()) {
    const RecordingSession::EngineSettlement settled = co_await std::move(*settle);
    if (!self || !self->m_session.isCurrent(generation)) co_return;
    if (settled.engine != self->m_session.engine()) {
      self->m_session.setEngine(settled.engine, std::nullopt);
      if (recovery) {
        QCoro::Task<void> recording = recovery->setEngine(settled.engine);
        co_await recording;
        if (!self || !self->m_session.isCurrent(generation)) co_return;
      }
    }
    if (settled.timedOut)
      qCInfo(lcEngineChoice).noquote()
          << QStringLiteral("Engine migration still scanning after the wait: this meeting runs on %1 by the languages alone")
                 .arg(meetingEngineName(settled.engine));
    if (settled.notice) {
      const QString why = parakeetUnavailableReason();
      qCInfo(lcEngineChoice).noquote() << QStringLiteral("Meeting engine: %1%2")
                                              .arg(*settled.notice, why.isEmpty() ? QString() : u' ' + why);
      parakeetMissing = true;
      Analytics::trackEngineFallback(QStringLiteral("not_installed"));
    }
  }

  self->startCheckpointTask();
  self->startSystemAudioChecks(generation);

  WhisperEngine& whisper = *self->m_whisper;
  const MeetingEngine wanted = self->m_session.engine();
  if (wanted == MeetingEngine::parakeet ? !whisper.hasParakeetModels() : !whisper.pipeIsCurrent()) {
    setStatus(*model, TranscriptionStatus::Loading);
    std::optional<QString> loadError;
    MeetingEngine ready = wanted;
    try {
      QCoro::Task<MeetingEngine> preparing = self->prepareEngine(wanted);
      ready = co_await preparing;
    } catch (const std::exception& error) {
      loadError = QString::fromUtf8(error.what());
    }
    if (!self) co_return;
    if (loadError) {
      QCoro::Task<void> failing = self->failEngineStart(generation, *loadError, QStringLiteral("model_load"));
      co_await failing;
      co_return;
    }
    if (ready != wanted && self->m_session.isCurrent(generation)) {
      self->m_session.setEngine(ready, std::nullopt);
      if (recovery) {
        QCoro::Task<void> recording = recovery->setEngine(ready);
        co_await recording;
        if (!self) co_return;
      }
    }
  }
  if (whisper.isBatchRunning()) {
    setStatus(*model, TranscriptionStatus::Loading);
    QCoro::Task<void> idle = whisper.waitForBatchIdle();
    co_await idle;
  }
  if (!self || !self->m_session.isCurrent(generation)) co_return;
  setStatus(*model, TranscriptionStatus::Ready);
  const std::optional<QString> standInBecause =
      self->m_session.engine() == MeetingEngine::whisper ? whisper.standInBecause() : std::nullopt;
  if (standInBecause) {
    // The user can mend this one, and the transcript every summary is
    // written from depends on it: it takes the line over any other.
    model->setProblemText(whisperStandInNotice(*standInBecause));
  } else if (parakeetMissing && self->m_session.engine() == MeetingEngine::whisper) {
    const QString notice = parakeetMissingNotice(ParakeetModel::shared().state(), whisper.pipeIsStandIn());
    if (const std::optional<QString> shown = meetingEngineProblemText(model->brainConfigured(), notice))
      model->setProblemText(*shown);
  }

  std::optional<AsyncStream<TranscriptUpdate>> stream;
  std::optional<QString> liveError;
  try {
    stream = whisper.startLive();
  } catch (const std::exception& error) {
    liveError = QString::fromUtf8(error.what());
  }
  if (liveError) {
    QCoro::Task<void> failing = self->failEngineStart(generation, *liveError, QStringLiteral("transcription_start"));
    co_await failing;
    co_return;
  }
  self->cancelTranscriptTask();
  auto shared = std::make_shared<AsyncStream<TranscriptUpdate>>(*stream);
  self->m_transcriptTask = SharedTask<Unit>::start([self, shared](CancellationToken token) -> QCoro::Task<Unit> {
    QCoro::Task<void> following = followLiveTranscript(self, shared, token);
    co_await following;
    co_return Unit{};
  });
}

QCoro::Task<MeetingEngine> BrevioNotchController::prepareEngine(MeetingEngine engine, FetchProgress onProgress) {
  if (engine == MeetingEngine::parakeet) {
    QPointer<BrevioNotchController> self(this);
    std::optional<QString> failure;
    try {
      QCoro::Task<void> preparing = m_whisper->prepare(MeetingEngine::parakeet);
      co_await preparing;
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
    if (!self) co_return MeetingEngine::whisper;
    if (!failure) co_return MeetingEngine::parakeet;
    qCWarning(lcEngineChoice).noquote() << QStringLiteral("Parakeet couldn't be readied (%1); Whisper takes over").arg(*failure);
    if (const std::optional<QString> shown =
            meetingEngineProblemText(m_model.brainConfigured(), MeetingEngines::fallbackNotice(*failure)))
      m_model.setProblemText(*shown);
    Analytics::trackEngineFallback(QStringLiteral("meeting_start"));
  }
  if (m_whisper->pipeIsCurrent()) co_return MeetingEngine::whisper;
  QCoro::Task<void> loading = m_whisper->loadModelOrStandIn(std::move(onProgress));
  co_await loading;
  co_return MeetingEngine::whisper;
}

QCoro::Task<void> BrevioNotchController::failEngineStart(int64_t generation, QString error, QString reason) {
  if (!m_session.isCurrent(generation)) co_return;
  m_model.setTranscriptionError(error);
  setStatus(m_model, TranscriptionStatus::Error);
  QPointer<BrevioNotchController> self(this);
  QCoro::Task<MeetingTracks> stopping = m_whisper->stop();
  co_await stopping;
  if (!self) co_return;
  // The spool's files stay on disk and are offered for recovery at once.
  m_session.setRecovery(nullptr);
  m_checkpointTask.cancel();
  m_checkpointTask = {};
  // A model that does not load is mended from Settings; say why and where.
  const QString message = reason == QLatin1String("model_load")
                              ? transcriptionStartFailedNotice(error)
                              : QStringLiteral("Transcription couldn't start. What was recorded is kept and offered for recovery.");
  failStart(message, reason, std::nullopt);
}

void BrevioNotchController::failStart(const std::optional<QString>& message, const QString& reason,
                                      const std::optional<QString>& excluding) {
  if (m_screenContext) m_screenContext->discard();
  Analytics::track(QStringLiteral("app_error"), QStringLiteral("recording_start:") + reason);
  m_model.setMode(BrevioModel::Mode::Idle);
  m_session.abortStart();
  AgentBridge::shared().wakeAllWaiters();
  m_model.setLevel(0);
  m_model.clearVoiceFrames();
  updatePreRoll();
  updateCallWatch();
  if (message) {
    m_model.setProblemText(*message);
    if (m_services.showLibrary) m_services.showLibrary();
  }
  loadPendingRecovery(excluding);
  refreshSurface();
}

void BrevioNotchController::cancelTranscriptTask() {
  m_transcriptTask.cancel();
  m_transcriptTask = {};
}

QCoro::Task<void> BrevioNotchController::followLiveTranscript(QPointer<BrevioNotchController> self,
                                                              std::shared_ptr<AsyncStream<TranscriptUpdate>> stream,
                                                              CancellationToken token) {
  while (true) {
    QCoro::Task<std::optional<TranscriptUpdate>> next = stream->next();
    std::optional<TranscriptUpdate> update = co_await next;
    if (!update || !self || token.isCancelled()) co_return;
    BrevioModel& model = self->m_model;
    if (model.mode() != BrevioModel::Mode::Recording) co_return;
    if (update->failure) {
      self->captureFailed(*update->failure);
      co_return;
    }
    model.setTranscriptConfirmed(update->confirmed);
    model.setTranscriptVolatile(update->volatileText);
    model.setTranscriptLiveLines(update->confirmedLines);
    model.setTranscriptLiveVolatile(update->volatileLines);
    model.setLevel(update->level);
    self->m_session.setTranscriptSeedPrefix(update->seedPrefixLength);
    if (update->seedingPreRoll)
      setStatus(model, TranscriptionStatus::Seeding);
    else if (model.transcriptionStatus() == TranscriptionStatus::Seeding)
      setStatus(model, TranscriptionStatus::Ready);
    AgentBridge::shared().recordTranscript(update->confirmed, update->seedPrefixLength,
                                           agentLines(update->confirmedLines));
  }
}

QCoro::Task<void> BrevioNotchController::prewarmEngine() {
  if (m_model.transcriptionStatus() != TranscriptionStatus::Idle) co_return;
  setStatus(m_model, TranscriptionStatus::Loading);
  QPointer<BrevioNotchController> self(this);
  std::optional<QString> failure;
  // Only the engine the next meeting uses is made ready: with Parakeet
  // chosen, no Whisper model is held beside it unless Parakeet fails.
  if (MeetingEngines::forNextMeeting().engine == MeetingEngine::parakeet) {
    try {
      QCoro::Task<void> preparing = m_whisper->prepare(MeetingEngine::parakeet);
      co_await preparing;
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
    if (!self) co_return;
    if (!failure) {
      qCInfo(lcEngineChoice).noquote() << QStringLiteral("the next meeting's engine is ready: Parakeet");
      if (m_model.transcriptionStatus() == TranscriptionStatus::Loading) setStatus(m_model, TranscriptionStatus::Ready);
      co_return;
    }
    qCWarning(lcEngineChoice).noquote() << QStringLiteral("Parakeet couldn't be readied (%1); Whisper is readied instead").arg(*failure);
    failure.reset();
  }
  try {
    QCoro::Task<void> preparing = m_whisper->prepare(MeetingEngine::whisper);
    co_await preparing;
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!self) co_return;
  if (failure) {
    m_model.setTranscriptionError(failure);
    setStatus(m_model, TranscriptionStatus::Error);
    co_return;
  }
  // A recording that started meanwhile owns the status.
  if (m_model.transcriptionStatus() == TranscriptionStatus::Loading) setStatus(m_model, TranscriptionStatus::Ready);
}

QCoro::Task<void> BrevioNotchController::scheduleLargeSwap() {
  QCoro::Task<void> swapping = m_whisper->scheduleLargeSwap();
  co_await swapping;
}

}  // namespace brevio
