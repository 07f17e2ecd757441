// The controller's state, construction and start-up.
#include "meeting/BrevioNotchController.h"
#include "meeting/ControllerNotifications.h"
#include "meeting/NotesFolderBanner.h"
#include "meeting/NotesFolderSetting.h"
#include "meeting/VaultRefusalBanner.h"
#include "meeting/VaultSyncBanner.h"

#include "agent/AgentBridge.h"
#include "agent/BrevioModelLiveSource.h"
#include "agent/SecretScanner.h"
#include "audio/AudioPermissions.h"
#include "brain/BrainFactory.h"
#include "devices/IPhoneNotesGrant.h"
#include "dictation/DictationController.h"
#include "panel/BrevioController.h"
#include "panel/BrevioModel.h"
#include "panel/MirrorController.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/desktop/DialogStartFolder.h"
#include "recording/MeetingRecovery.h"
#include "recording/PreRollCapture.h"
#include "recording/RecordingStore.h"
#include "screen/ScreenContextSession.h"
#include "screen/ScreenContextStore.h"
#include "screen/ScreenDescriber.h"
#include "speech/whisper/WhisperModelFiles.h"
#include "speech/speakers/DiarizationEngine.h"
#include "vault/VaultGit.h"
#include "vault/VaultStore.h"

#include <QApplication>
#include <QScreen>
#include <QDesktopServices>
#include <QFileDialog>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace brevio {

BREVIO_LOG_CATEGORY(lcController, "CallLink")

namespace {

const QString kNoModelPrefix = QStringLiteral("No model is set up");

constexpr char kSyncConflictText[] =
    "Notes sync hit a conflict between your machines. Your notes are safe locally — resolve it once in the vault's "
    "git repo to resume syncing.";

// One diarization engine for the process: its speaker model loads once and is
// kept for the meetings that follow. It lives on the main thread until exit.
QCoro::Task<AttributedTranscript> attributeWithSharedEngine(QVector<TranscriptionResult> results, TrackHandle mix,
                                                            TrackHandle mic, std::optional<TrackHandle> system,
                                                            bool imported) {
  static DiarizationEngine* const engine = new DiarizationEngine();
  QCoro::Task<SpeakerAttribution> attributing =
      engine->attributeTracks(std::move(results), std::move(mix), std::move(mic), std::move(system), imported);
  SpeakerAttribution attribution = co_await attributing;
  co_return AttributedTranscript{attribution.lines, attribution.remoteSpeakers};
}

// Clicks outside the application end its activation: the desktop moved the
// focus to another program's window. That is as close as X11 lets a program
// come to seeing clicks in other programs' windows.
class OutsideClickWatch final : public QObject {
 public:
  explicit OutsideClickWatch(std::function<void()> onClick) : m_onClick(std::move(onClick)) {
    if (qApp) qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::ApplicationStateChange &&
        QGuiApplication::applicationState() != Qt::ApplicationActive)
      m_onClick();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> m_onClick;
};

// The desktop's sound settings, by the fixed commands of the desktops that
// have one; nothing from outside goes into the command.
bool openDesktopSoundSettings() {
  const std::vector<std::pair<QString, QStringList>> commands = {
      {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
      {QStringLiteral("pavucontrol"), {}},
  };
  for (const auto& [program, arguments] : commands) {
    const QString path = QStandardPaths::findExecutable(program);
    if (!path.isEmpty() && QProcess::startDetached(path, arguments)) return true;
  }
  return false;
}

}  // namespace

const QSet<QString>& deferredSummaryNotices() {
  static const QSet<QString> notices{QStringLiteral("Note saved. The summary will follow once you're back online."),
                                     QStringLiteral("The summary will follow shortly.")};
  return notices;
}

MeetingControllerServices MeetingControllerServices::systemServices() {
  MeetingControllerServices services;
  services.requestMicrophone = [] { return AudioPermissions::requestMicrophone(); };
  services.makeRecovery = [](const QDateTime& startedAt, const std::optional<QString>& title,
                             const QStringList& attendees, MeetingEngine engine) {
    return MeetingRecovery::create(startedAt, title, attendees, engine);
  };
  services.takePreRoll = [](bool callActive) -> std::pair<QVector<float>, QVector<float>> {
    PreRollCapture::Taken taken = PreRollCapture::shared().takeForRecording();
    if (PreRollCapture::shouldDrop(taken, callActive)) {
      qCInfo(lcController).noquote()
          << QStringLiteral("Pre-roll discarded: system side digitally silent under a live call (mic peak %1) — "
                            "recording starts at the press")
                 .arg(double(PreRollCapture::peak(taken.mic)), 0, 'f', 6);
      return {};
    }
    if (taken.mic.empty() && taken.system.empty()) return {};
    return {QVector<float>(taken.mic.begin(), taken.mic.end()), QVector<float>(taken.system.begin(), taken.system.end())};
  };
  services.attribute = [](QVector<TranscriptionResult> results, TrackHandle mix, TrackHandle mic,
                          std::optional<TrackHandle> system, bool imported) {
    return attributeWithSharedEngine(std::move(results), std::move(mix), std::move(mic), std::move(system), imported);
  };
  services.storeRecording = [](TrackHandle mix, QString stem) { return encodeRecording(*mix, stem); };
  services.makeBrain = [](BrainKind kind) { return makeBrainProviderWhenAnswered(kind); };
  services.makePanel = [](BrevioModel& model) -> std::unique_ptr<BrevioController> {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    return std::make_unique<BrevioController>(model);
  };
  services.watchOutsideClicks = [](std::function<void()> onClick) -> std::unique_ptr<QObject> {
    return std::make_unique<OutsideClickWatch>(std::move(onClick));
  };
  services.setPreRollWanted = [](bool wanted) {
    PreRollCapture& preRoll = PreRollCapture::shared();
    if (wanted)
      preRoll.startBuffering();
    else
      preRoll.discard();
  };
  services.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  services.pickImageFiles = [] {
    return QFileDialog::getOpenFileNames(nullptr, QStringLiteral("Add images"), dialogStartFolder(),
                                         QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tiff)"));
  };
  services.openSoundSettings = [] { return openDesktopSoundSettings(); };
  services.makeScreenContext = [](BrevioModel& model) -> std::unique_ptr<ScreenContextSession> {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    ScreenContextSession::Setup setup;
    setup.root = ScreenContextStore::rootFolder();
    setup.holdsSecret = [](const QString& text) { return !SecretScanner::matches(text).isEmpty(); };
    setup.makeDescriber = [](BrainKind kind) { return makeScreenDescriber(kind); };
    return std::make_unique<ScreenContextSession>(model, std::move(setup));
  };
  return services;
}

BrevioNotchController::BrevioNotchController(BrevioModel& model, QObject* parent)
    : BrevioNotchController(model, MeetingControllerServices::systemServices(), parent) {}

BrevioNotchController::BrevioNotchController(BrevioModel& model, MeetingControllerServices services, QObject* parent)
    : QObject(parent),
      m_model(model),
      m_services(std::move(services)),
      m_whisper(std::make_unique<WhisperEngine>()),
      m_meetingMonitor(this) {
  installModelActions();
  installPanelActions();
  installRecoveryImportAndQuestionActions();
  rebuildBrain();
  observeNotifications();
  installAudioHandlers();
  // The image paste shortcut sees the keys typed into the application's own windows.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) qApp->installEventFilter(this);
  startPendingSummaryTask();
}

ScreenContextSession* BrevioNotchController::screenContext() {
  if (!m_screenContext && m_services.makeScreenContext) m_screenContext = m_services.makeScreenContext(m_model);
  return m_screenContext.get();
}

BrevioNotchController::~BrevioNotchController() {
  m_transcriptTask.cancel();
  m_checkpointTask.cancel();
  m_expandTask.cancel();
  m_collapseTask.cancel();
  m_binTask.cancel();
  m_micBackTask.cancel();
  m_hangupTask.cancel();
  m_summaryRetryTask.cancel();
  cancelSystemAudioTasks();
  // Whatever waits for the brain learns the controller went away.
  m_brainAnswered.open(Unit{});
}

void BrevioNotchController::installModelActions() {
  QPointer<BrevioNotchController> self(this);
  m_model.setOnToggleRecording([self] {
    if (self) self->toggleRecording(false);
  });
  m_model.setOnRecordCall([self] {
    if (self) self->toggleRecording(true);
  });
  m_model.setOnTogglePause([self] {
    if (self) self->togglePause();
  });
  m_model.setOnAddNote([self](QString text) {
    if (self) self->addNote(text);
  });
  m_model.setOnAddImage([self](QImage image) {
    if (self) self->addImage(image);
  });
  m_model.setOnPickImage([self] {
    if (self) self->pickImage();
  });
  m_model.setOnDiscardRecording([self] {
    if (self) self->discardRecording();
  });
  m_model.setOnUndoDiscard([self] {
    if (self) self->undoDiscard();
  });
  m_model.setOnDiscardNote([self] {
    if (self) self->discardNote();
  });
  m_model.setOnRetrySave([self] {
    if (self) self->retrySave();
  });
  m_model.setOnFixSystemAudio([self] {
    if (self) self->fixSystemAudio();
  });
  m_model.setOnToggleScreenPause([self] {
    if (self && self->m_screenContext) self->m_screenContext->toggleScreenPause();
  });
  m_model.setOnRegenerateNote(
      [self](MeetingNote note, std::optional<NoteStyle> style) -> QCoro::Task<std::optional<RegeneratedNotes>> {
        if (!self) co_return std::nullopt;
        QCoro::Task<std::optional<RegeneratedNotes>> regenerating = self->regenerateSavedNote(std::move(note), style);
        co_return co_await regenerating;
      });
}

void BrevioNotchController::observeNotifications() {
  NotificationCenter& center = NotificationCenter::shared();
  QPointer<BrevioNotchController> self(this);
  // The handlers run after the posting call has returned.
  center.observe(QLatin1String(kBrainChangedNotification), this,
                 [this](const QVariant&) { scheduleBrainRebuild(); });
  // A hand edit of the settings file is taken in without an announcement:
  // the stored choice itself is followed too.
  connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString& key) {
    if (key == QLatin1String(kBrainProviderKey) && resolveCurrentBrainKind() != m_brainKind) scheduleBrainRebuild();
  });
  center.observe(QLatin1String(kPanelPlacementChangedNotification), this, [this, self](const QVariant&) {
    QMetaObject::invokeMethod(
        this, [self] { if (self) self->panelPlacementChanged(); }, Qt::QueuedConnection);
  });
  center.observe(QLatin1String(kCallSettingsChangedNotification), this, [this, self](const QVariant&) {
    QMetaObject::invokeMethod(
        this,
        [self] {
          if (!self) return;
          self->updateCallPrompt();
          self->updatePreRoll();
          self->updateCallWatch();
        },
        Qt::QueuedConnection);
  });
  center.observe(QLatin1String(kIPhoneNotesQueuedNotification), this, [this, self](const QVariant&) {
    QMetaObject::invokeMethod(
        this, [self] { if (self) self->iPhoneNotesQueued(); }, Qt::QueuedConnection);
  });
  center.observe(QLatin1String(VaultGit::kSyncConflict), this, [this, self](const QVariant&) {
    QMetaObject::invokeMethod(
        this, [self] { if (self) self->showVaultSyncConflict(); }, Qt::QueuedConnection);
  });
  // A model fetched again may load now; what the built-in model wrote
  // meanwhile gets its pass on it.
  center.observe(QLatin1String(kWhisperModelFetchedAgainNotification), this, [this, self](const QVariant&) {
    QMetaObject::invokeMethod(
        this, [self] { if (self) self->transcribeBuiltInModelNotesAgain(); }, Qt::QueuedConnection);
  });
  // Nothing is committed in a refused notes folder: the user learns why.
  new VaultRefusalBanner(m_model, [] { return VaultStore::vaultRoot(); }, this);
  // Nor can anything be written in a notes folder that cannot be made.
  new NotesFolderBanner(m_model, [] { return VaultStore::vaultRoot(); }, this);
  // Nor do notes reach a remote that cannot be reached.
  new VaultSyncBanner(m_model, this);
  // A conflict was the folder chosen before.
  onNotesFolderChanged(this, [this] {
    if (m_model.banner() && m_model.banner()->text == QString::fromUtf8(kSyncConflictText))
      m_model.setProblemText(std::nullopt);
  });
}

MeetingPipeline& BrevioNotchController::pipeline() {
  if (!m_pipeline) m_pipeline = std::make_shared<MeetingPipeline>(m_brain, m_brainKind);
  return *m_pipeline;
}

bool BrevioNotchController::isBusy() const {
  if (m_model.mode() == BrevioModel::Mode::Recording || m_callSignal.active) return true;
  const DictationController* dictation = DictationController::current();
  return dictation && dictation->isDictating();
}

void BrevioNotchController::start() {
  if (m_services.onboarded && m_services.onboarded() && !m_meetingMonitor.isStarted())
    m_meetingMonitor.start();
  // The bridge's view of the model lives as long as the model itself.
  auto* live = m_model.findChild<BrevioModelLiveSource*>(QString(), Qt::FindDirectChildrenOnly);
  if (!live) live = new BrevioModelLiveSource(m_model);
  QPointer<BrevioNotchController> self(this);
  AgentBridge::shared().start(
      live, [self] { return self ? self->liveMeetingTitle() : std::nullopt; },
      [self] { return self ? self->liveMeetingAttendees() : QStringList(); });
  if (!m_started) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      auto changed = [self] {
        if (self) self->screensChanged();
      };
      connect(app, &QGuiApplication::screenAdded, this, changed, Qt::QueuedConnection);
      connect(app, &QGuiApplication::screenRemoved, this, changed, Qt::QueuedConnection);
    }
  }
  makePanel();
  refreshSurface();
  m_started = true;
}

void BrevioNotchController::toggleFromShortcut() {
  if (m_isExpanded) {
    collapse(QStringLiteral("hotkey"));
    return;
  }
  if (m_services.libraryIsKeyWindow && m_services.libraryIsKeyWindow()) {
    if (m_services.hideLibrary) m_services.hideLibrary();
    return;
  }
  if (m_services.showLibrary) m_services.showLibrary();
}

void BrevioNotchController::toggleRecording(bool callLinked) {
  if (m_model.mode() == BrevioModel::Mode::Recording)
    stopRecording();
  else
    startRecording(callLinked, false);
}

// The app's own change of provider both stores it and announces it: the two
// make one rebuild, after the posting call has returned.
void BrevioNotchController::scheduleBrainRebuild() {
  if (m_brainRebuildQueued) return;
  m_brainRebuildQueued = true;
  QPointer<BrevioNotchController> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self) return;
        self->m_brainRebuildQueued = false;
        self->rebuildBrain();
      },
      Qt::QueuedConnection);
}

void BrevioNotchController::rebuildBrain() {
  m_brainKind = resolveCurrentBrainKind();
  const int64_t generation = ++m_brainGeneration;
  m_brainPending = true;
  // Waiters on an earlier build look again and wait for this one.
  m_brainAnswered.open(Unit{});
  m_brainAnswered = AsyncGate<Unit>();
  QCoro::Task<void> building = buildBrain(QPointer<BrevioNotchController>(this), generation, m_brainKind);
  Q_UNUSED(building);
}

QCoro::Task<void> BrevioNotchController::buildBrain(QPointer<BrevioNotchController> self, int64_t generation,
                                                    BrainKind kind) {
  BuiltBrain built;
  if (self->m_services.makeBrain) {
    QCoro::Task<BuiltBrain> making = self->m_services.makeBrain(kind);
    built = co_await making;
  }
  // The provider changed while its key was read: the later build wins.
  if (!self || self->m_brainGeneration != generation) co_return;
  self->adoptBrain(std::move(built));
}

void BrevioNotchController::adoptBrain(BuiltBrain built) {
  m_brain = std::move(built.provider);
  m_brainKeyFailure = built.keyFailure;
  // A note being written by the old pipeline finishes with it: the writer
  // holds its own reference.
  m_pipeline = std::make_shared<MeetingPipeline>(m_brain, m_brainKind, m_brainKeyFailure);
  m_brainPending = false;
  m_brainAnswered.open(Unit{});
  // Said where a note lacks its summary, in the banner's words.
  m_model.setBrainMissingReason(m_brain ? QString() : missingProviderFailure(m_brainKeyFailure).message);
  m_model.setBrainConfigured(m_brain != nullptr);
  const auto& banner = m_model.banner();
  // Also the saved note's "Note saved, no summary. No model is set up…":
  // its advice is wrong now, and the note itself offers to try again.
  if (m_brain && banner && banner->text.contains(kNoModelPrefix)) m_model.setBanner(std::nullopt);
}

void BrevioNotchController::rebuildBrainAfterKeyringFailure() {
  if (!m_brainPending && !m_brain && m_brainKeyFailure) rebuildBrain();
}

QCoro::Task<void> BrevioNotchController::untilBrainBuilt(QPointer<BrevioNotchController> self) {
  while (self && self->m_brainPending) {
    const AsyncGate<Unit> answered = self->m_brainAnswered;
    QCoro::Task<Unit> waiting = answered.wait();
    co_await waiting;
  }
}

QCoro::Task<std::shared_ptr<MeetingPipeline>> BrevioNotchController::noteWriter(QPointer<BrevioNotchController> self) {
  const BrainKind kind = self ? self->m_brainKind : resolveCurrentBrainKind();
  if (self) self->rebuildBrainAfterKeyringFailure();
  QCoro::Task<void> waiting = untilBrainBuilt(self);
  co_await waiting;
  // Only while the program quits: the note is still written, without a summary.
  if (!self) co_return std::make_shared<MeetingPipeline>(nullptr, kind);
  self->pipeline();
  std::shared_ptr<MeetingPipeline> writer = self->m_pipeline;
  co_return writer;
}

void BrevioNotchController::showVaultSyncConflict() {
  m_model.setProblemText(QString::fromUtf8(kSyncConflictText));
}

void BrevioNotchController::upcomingMeetingChanged(const std::optional<MeetingInfo>& meeting) {
  m_model.setUpcomingMeeting(meeting);
  refreshSurface();
}

std::optional<MeetingInfo> BrevioNotchController::currentMeeting() const {
  if (const auto* meeting = std::any_cast<MeetingInfo>(&m_session.meeting())) return *meeting;
  return std::nullopt;
}

std::optional<QString> BrevioNotchController::liveMeetingTitle() const {
  if (const auto meeting = currentMeeting()) return meeting->title;
  return std::nullopt;
}

QStringList BrevioNotchController::liveMeetingAttendees() const {
  if (const auto meeting = currentMeeting()) return meeting->attendees;
  return {};
}

}  // namespace brevio
