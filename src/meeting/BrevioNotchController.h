#pragma once

#include "audio/MicState.h"
#include "audio/SystemAudioWatchdog.h"
#include "brain/BrainFactory.h"
#include "brain/BrainKind.h"
#include "brain/BrainProvider.h"
#include "meeting/MeetingControllerServices.h"
#include "meeting/MeetingMonitor.h"
#include "meeting/MeetingPipeline.h"
#include "panel/BrevioModel.h"
#include "panel/LiveNote.h"
#include "platform/core/AsyncStream.h"
#include "platform/core/SharedTask.h"
#include "recording/MeetingInfo.h"
#include "recording/RecordingSession.h"
#include "recording/RecoveryMeta.h"
#include "speech/whisper/TranscriptUpdate.h"
#include "speech/whisper/WhisperEngine.h"
#include "vault/MeetingNote.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace brevio {

class BrevioController;
class DiscardGrace;
struct ScreenGeometry;
class BrevioModel;
class ImportQueue;
class MirrorController;
class ScreenContextSession;
class MeetingQuestions;

// The texts that tell the user a summary was put off; the discard clears a
// banner that shows one of them.
const QSet<QString>& deferredSummaryNotices();

// The file stem of a meeting's audio and images: its start in local time.
QString meetingFileStamp(const QDateTime& at);

// The meeting controller: turns record and stop requests into recordings,
// runs the final pass and speaker attribution after a stop, has the note
// written and saved, and keeps the shared model telling the user where the
// meeting stands. Main thread only; every task it starts checks the
// recording's generation after each wait, so an older meeting's late results
// never reach a newer one.
class BrevioNotchController : public QObject {
  Q_OBJECT

 public:
  // The one meeting whose note file could not be written, kept for a retry.
  struct PendingSave {
    QList<AttributedLine> lines;
    QString fallback;
    QStringList attendees;
    std::optional<QString> title;
    std::optional<QString> audioURL;
    QDateTime started;
    QList<LiveNote> userNotes;
    std::optional<QString> insuranceDir;
    bool recovered = false;
    bool audioEncodeFailed = false;
    int remoteSpeakers = 0;
    std::optional<QDateTime> captureEndedAt;
    std::optional<QString> importedFrom;
    bool builtInModel = false;  // transcribed on the built-in English model
  };

  // Everything the final pass and the finish need of one meeting.
  struct FinalPassInput {
    TrackHandle mix = emptyTrack();
    TrackHandle mic = emptyTrack();
    TrackHandle system = emptyTrack();  // empty: the recording has no system side
    QDateTime started;
    std::optional<QString> title;
    QStringList attendees;
    QList<LiveNote> userNotes;
    QString fallback;
    int64_t sessionGeneration = 0;
    std::shared_ptr<MeetingRecovery> recovery;
    std::optional<QString> recoveredFrom;
    double preRollOffset = 0;
    std::optional<QDateTime> captureEndedAt;
    MeetingEngine engine = MeetingEngine::whisper;
    std::optional<QString> audioStem;
    std::optional<QString> importedFrom;
  };

  explicit BrevioNotchController(BrevioModel& model, QObject* parent = nullptr);
  BrevioNotchController(BrevioModel& model, MeetingControllerServices services, QObject* parent = nullptr);
  ~BrevioNotchController() override;

  BrevioModel& model() const { return m_model; }
  MeetingMonitor& meetingMonitor() { return m_meetingMonitor; }
  WhisperEngine& whisper() { return *m_whisper; }
  RecordingSession& session() { return m_session; }
  MeetingPipeline& pipeline();
  const std::optional<PendingSave>& pendingSave() const { return m_pendingSave; }
  MeetingControllerServices& services() { return m_services; }

  // A recording runs, a call is detected, or dictation is running.
  bool isBusy() const;

  // Launch: the calendar watch (once onboarded), the agent bridge, the panel.
  void start();
  bool isStarted() const { return m_started; }
  // The show-or-hide shortcut: closes an open panel first; else hides the
  // library when it is the focused window, or opens it.
  void toggleFromShortcut();

  // ---- The camera mirror beside the panel ----
  // The mirror announcement's opening: beside the panel, or under the top
  // middle of the screen when no panel shows.
  void showMirror();
  // The pill's mirror button.
  void toggleMirror();
  // Keeps a visible mirror beside the panel after the panel moved.
  void followMirror();
  // Made on first use: most meetings never open it.
  MirrorController& mirror();

  // ---- The panel: the pill, opening, closing, placing ----
  // The panel window; none until start() made it, and none in tests.
  BrevioController* panel() const { return m_panel.get(); }
  bool isExpanded() const { return m_isExpanded; }
  bool usingFallback() const { return m_usingFallback; }
  void refreshSurface();
  void expand(bool activate, const std::optional<QString>& source);
  void collapse(const std::optional<QString>& reason);
  void handleExpand();
  void handleDot();
  void handleHover(bool inside);
  void togglePin();
  void togglePlacement();
  void join(const QUrl& url);
  void dismissUpcoming();
  void panelPlacementChanged();
  void screensChanged();
  bool usesFloatingPanel() const;
  bool panelFloats() const;
  std::optional<ScreenGeometry> notchScreen() const;
  std::optional<ScreenGeometry> screenUnderMouse() const;

  // ---- While recording: pause, notes, images ----
  void togglePause();
  void addNote(const QString& text);
  void addImage(const QImage& image);
  void pickImage();
  // Ctrl+V with an image and no text on the clipboard adds the image.
  bool handlePasteShortcut(int key, Qt::KeyboardModifiers modifiers);

  // ---- Discard with undo ----
  void discardRecording();
  void undoDiscard();
  void discardNote();
  static constexpr Milliseconds kDiscardWindow{6000};

  // ---- Audio health ----
  void systemAudioStateChanged(bool active);
  void handleMicState(MicState state);
  void handleSystemAudioWatchdog(const SystemAudioWatchdog::Event& event);
  void fixSystemAudio();

  // ---- Calls ----
  // The call detector's report: a call started or ended in `appName`.
  void callStateChanged(bool active, const std::optional<QString>& appName, const std::optional<QString>& bundleID);
  bool callDetected() const { return m_callSignal.active; }
  void closeCallPrompt();
  void updateCallPrompt();
  static constexpr Milliseconds kHangupGrace{10000};

  // ---- Failed saves and summary retries ----
  // A note whose summary is to be tried again.
  struct SummaryRetry {
    QUrl note;
    QString title;
    QList<AttributedLine> lines;
    QString fallback;
    QStringList attendees;
  };
  void retrySave();
  // Takes its arguments by value: the banner action that calls it is replaced
  // (and destroyed) on the way.
  void startSummaryRetry(SummaryRetry retry, NoteFailure failure, bool offline);
  BrevioModel::Banner noSummaryBanner(const NoteFailure& failure, const SummaryRetry& retry, bool offline);
  bool summaryRetryRunning() const { return m_summaryRetryOwner.has_value(); }
  // Summarizes the saved note again: (note, failure).
  QCoro::Task<std::pair<std::optional<SavedNote>, std::optional<NoteFailure>>> summarizeSavedNote(
      QUrl note, QList<AttributedLine> lines, QString fallback, QStringList attendees, QString title,
      std::optional<NoteStyle> style);
  void startPendingSummaryTask();
  bool pendingSummaryTaskRunning() const { return m_pendingSummaryTask.isValid(); }
  // Phone notes were queued or the permission given: parked notes may go.
  void iPhoneNotesQueued();
  bool awaitsGrant(const QUrl& note) const { return m_awaitingGrant.contains(note); }

  // ---- Notes transcribed on the built-in English model ----
  // Once Whisper loads again, gives every note its final pass on Whisper that
  // was transcribed on the built-in model meanwhile, and writes the note from
  // that transcript as a regeneration does. One run at a time; nothing while
  // a meeting records or a note is being written.
  void transcribeBuiltInModelNotesAgain();

  // ---- Regeneration ----
  // Writes a saved note's summary again (in `style`, else its own); the notes
  // as the file now has them, none when nothing was written.
  QCoro::Task<std::optional<RegeneratedNotes>> regenerateSavedNote(MeetingNote note, std::optional<NoteStyle> style);

  // ---- The meeting road ----
  void toggleRecording(bool callLinked);
  void startRecording(bool callLinked, bool afterDictation = false);
  void stopRecording();
  void captureFailed(const QString& reason);
  // Readies the speech engine; answers the engine actually ready.
  QCoro::Task<MeetingEngine> prepareEngine(MeetingEngine engine, FetchProgress onProgress = {});

  // The final pass shared by stopped, resumed and imported meetings; true
  // when a note was saved.
  QCoro::Task<bool> runFinalPass(FinalPassInput input);
  // The final pass's engine: a resumed meeting keeps what it recorded; a
  // Parakeet meeting turns to Whisper when its recording is read as enough
  // of another language than English.
  QCoro::Task<MeetingEngine> chooseFinalPassEngine(MeetingEngine engine, TrackHandle mix,
                                                   std::optional<RecoveryMeta> recoveryMeta);

  // ---- Engine warm-up outside a recording ----
  QCoro::Task<void> prewarmEngine();
  QCoro::Task<void> scheduleLargeSwap();
  // Names kept from the launch steps.
  QCoro::Task<void> prepareLiveEngine() { return prewarmEngine(); }
  QCoro::Task<void> adoptLargeModel() { return scheduleLargeSwap(); }
  void drainImports();

  // ---- Unfinished meetings, imports, questions ----
  void recoverMeeting();
  void discardRecovery();
  ImportQueue& imports() { return *m_imports; }
  MeetingQuestions& questions() { return *m_questions; }

  // ---- Handlers of notifications and member callbacks ----
  // Builds the brain for the provider chosen now. Its key is read off the
  // interface's thread; until the keyring answered the brain is being built,
  // and a later call wins over an earlier one still waiting.
  void rebuildBrain();
  void scheduleBrainRebuild();
  bool brainBeingBuilt() const { return m_brainPending; }
  // The keyring failed when the brain was built last (locked, no answer):
  // ask it again, as it may have been unlocked since.
  void rebuildBrainAfterKeyringFailure();
  // Why the chosen provider has no brain when the keyring is to blame.
  const std::optional<KeychainReadFailure>& brainKeyFailure() const { return m_brainKeyFailure; }
  // Resumes once the brain of the provider chosen last is built (at once when
  // it is), or when the controller went away.
  static QCoro::Task<void> untilBrainBuilt(QPointer<BrevioNotchController> self);
  void showVaultSyncConflict();
  void upcomingMeetingChanged(const std::optional<MeetingInfo>& meeting);

  // ---- Progress mirrors of the final pass ----
  void reportMeetingPassProgress(int64_t generation, double seconds);
  void clearMeetingPass(bool ok, int64_t generation);

  // The agent bridge's view of the live meeting.
  std::optional<QString> liveMeetingTitle() const;
  QStringList liveMeetingAttendees() const;

 private:
  friend class ImportQueue;
  friend class MeetingQuestions;
  struct StopSnapshot;
  struct FinishInput;

  void installModelActions();
  void installPanelActions();
  void installRecoveryImportAndQuestionActions();
  void observeNotifications();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void refreshExpandedPanel(bool activate);
  void removeOutsideClickMonitor();
  void makePanel();
  bool upcomingMeetingCounts() const;
  std::optional<ScreenGeometry> firstScreen() const;
  DiscardGrace& discardGrace();
  void setCapturePaused(bool paused);
  // The screen-context session, made on first use; none when the services give none.
  ScreenContextSession* screenContext();
  void installAudioHandlers();
  void startSystemAudioChecks(int64_t generation);
  void cancelSystemAudioTasks();
  static QCoro::Task<void> checkSystemAudioAfterStart(QPointer<BrevioNotchController> self, int64_t generation,
                                                      CancellationToken token);
  static QCoro::Task<void> confirmSystemAudioGrant(QPointer<BrevioNotchController> self, int64_t generation,
                                                   CancellationToken token);
  static QCoro::Task<void> retrySystemAudio(QPointer<BrevioNotchController> self, CancellationToken token);
  void copySystemAudioError();
  void startHangupGrace();
  static QCoro::Task<void> hangupGrace(QPointer<BrevioNotchController> self, int64_t generation,
                                       CancellationToken token);
  void endSummaryRetry(const QUuid& owner);
  bool panelShowsNote(const QUrl& note, int64_t generation) const;
  static QCoro::Task<void> runSummaryRetry(QPointer<BrevioNotchController> self, QUuid owner, SummaryRetry retry,
                                           NoteFailure failure, int64_t generation, QString ownBanner, bool offline,
                                           CancellationToken token);
  static QCoro::Task<void> drainPendingSummaries(QPointer<BrevioNotchController> self);
  static QCoro::Task<void> buildBrain(QPointer<BrevioNotchController> self, int64_t generation, BrainKind kind);
  void adoptBrain(BuiltBrain built);
  // The note writer of the provider chosen now, once its brain is built: a
  // note never goes out with a key the keyring has not given yet.
  static QCoro::Task<std::shared_ptr<MeetingPipeline>> noteWriter(QPointer<BrevioNotchController> self);
  // The writer of phone notes through the relay, for the phone notes' recipient.
  static std::shared_ptr<MeetingPipeline> phoneNoteRelayPipeline();
  static QCoro::Task<void> retrySaveJob(QPointer<BrevioNotchController> self, PendingSave save, int64_t generation);
  static SharedTask<Unit> after(Milliseconds delay, std::function<void()> action);
  void discardGraceExpired();
  void completeDiscard();
  static QCoro::Task<void> finishDiscard(QPointer<BrevioNotchController> self,
                                         std::shared_ptr<MeetingRecovery> recovery, QStringList images,
                                         std::optional<QString> folder);
  void updatePreRoll();
  void updateCallWatch();
  void loadPendingRecovery(const std::optional<QString>& excluding);
  void failStart(const std::optional<QString>& message, const QString& reason,
                 const std::optional<QString>& excluding);
  void resumeLiveSession();
  void startCheckpointTask();
  void cancelTranscriptTask();
  // `error` is why the pipeline wrote nothing, when it said.
  void noteSaveFailed(const PendingSave& save, const std::optional<QString>& notice, const std::optional<QString>& error);
  // The pending meeting's note is saved now: the banner that said it was not goes.
  void clearSaveFailedBanner();
  void summaryMissing(const SavedNote& saved, const QStringList& attendees, const QString& fallback);
  // ---- The final pass and the finish, step by step ----
  struct WrittenNote {
    std::optional<SavedNote> saved;
    std::optional<QString> error;  // why nothing was written, when the pipeline said
  };
  static std::shared_ptr<FinishInput> finishInputOf(const FinalPassInput& input, const std::optional<QString>& audio,
                                                    bool meetingPassShown);
  QCoro::Task<std::optional<QString>> storeMeetingAudio(TrackHandle mix, QString stem);
  std::function<void(double)> finalPassProgress(const FinalPassInput& input, bool live);
  QCoro::Task<std::optional<QVector<TranscriptionResult>>> transcribeMeeting(FinalPassInput input, bool live,
                                                                            std::shared_ptr<FinishInput> finish);
  QCoro::Task<std::optional<AttributedTranscript>> attributeSpeakers(QVector<TranscriptionResult> results,
                                                                     FinalPassInput input);
  static QCoro::Task<WrittenNote> writeNote(QPointer<BrevioNotchController> self, std::shared_ptr<FinishInput> in,
                                            bool recovered);
  static void countSavedNote(QPointer<BrevioNotchController> self, const FinishInput& in, const SavedNote& saved);
  static PendingSave pendingSaveOf(const FinishInput& in, bool recovered);
  void queueSummary(const SavedNote& note);
  void settleOutsideSession(const FinishInput& in, const std::optional<SavedNote>& saved, const PendingSave& failedSave,
                            bool somethingToWrite, const std::optional<QString>& writeError);
  void showFinalTranscript(const FinishInput& in, const std::optional<SavedNote>& saved);
  static void trackRecordedMeeting(const FinishInput& in);
  void settleNothingWritten(const FinishInput& in);
  bool settleSavedNote(const FinishInput& in, const SavedNote& saved);
  std::optional<MeetingInfo> currentMeeting() const;

  static QCoro::Task<void> beginRecording(QPointer<BrevioNotchController> self, int64_t generation, QDateTime now,
                                          std::optional<std::pair<QVector<float>, QVector<float>>> preRoll);
  static QCoro::Task<void> followLiveTranscript(QPointer<BrevioNotchController> self,
                                                std::shared_ptr<AsyncStream<TranscriptUpdate>> stream,
                                                CancellationToken token);
  static QCoro::Task<void> checkpointLoop(QPointer<BrevioNotchController> self, CancellationToken token);
  static QCoro::Task<void> finishCapture(QPointer<BrevioNotchController> self, std::shared_ptr<StopSnapshot> snapshot);
  QCoro::Task<bool> finishMeeting(std::shared_ptr<FinishInput> input);
  QCoro::Task<void> failEngineStart(int64_t generation, QString error, QString reason);
  static QCoro::Task<void> recoveryJob(QPointer<BrevioNotchController> self, QString folder, RecoveryMeta meta,
                                       int64_t generation);
  void giveRecoveryBack(const QString& folder, const RecoveryMeta& meta);
  static QCoro::Task<void> transcribeAgainJob(QPointer<BrevioNotchController> self);
  static QCoro::Task<bool> transcribeNoteAgain(QPointer<BrevioNotchController> self, MeetingNote note);

  BrevioModel& m_model;
  MeetingControllerServices m_services;
  std::unique_ptr<WhisperEngine> m_whisper;
  std::shared_ptr<const BrainProvider> m_brain;
  BrainKind m_brainKind = BrainKind::BrevioCloud;
  std::optional<KeychainReadFailure> m_brainKeyFailure;
  // Counts the builds asked for; an answer for an older one is dropped.
  int64_t m_brainGeneration = 0;
  bool m_brainRebuildQueued = false;
  bool m_brainPending = false;
  AsyncGate<Unit> m_brainAnswered;  // opened when the build asked for last was adopted
  std::shared_ptr<MeetingPipeline> m_pipeline;
  RecordingSession m_session;
  MeetingMonitor m_meetingMonitor;
  SharedTask<Unit> m_transcriptTask;
  SharedTask<Unit> m_checkpointTask;
  bool m_waitingForDictation = false;
  std::optional<QDateTime> m_captureFailedAt;
  std::optional<PendingSave> m_pendingSave;
  bool m_started = false;

  // The panel.
  std::unique_ptr<BrevioController> m_panel;
  bool m_isExpanded = false;
  bool m_usingFallback = false;
  SharedTask<Unit> m_expandTask;
  SharedTask<Unit> m_collapseTask;
  std::unique_ptr<QObject> m_outsideClickMonitor;
  bool m_suppressCallSuggestion = false;
  bool m_callPromptDismissed = false;
  std::unique_ptr<MirrorController> m_mirror;
  std::unique_ptr<ScreenContextSession> m_screenContext;  // made at the first recording

  // While recording.
  int m_imageCount = 0;

  // Discard.
  DiscardGrace* m_discardGrace = nullptr;
  int64_t m_discardGeneration = -1;  // the recording the open discard window belongs to
  SharedTask<Unit> m_binTask;
  std::optional<QString> m_captureFailedInGrace;

  // Audio health.
  int m_micBackGeneration = 0;
  SharedTask<Unit> m_micBackTask;
  SharedTask<Unit> m_systemAudioCheckTask;
  SharedTask<Unit> m_sysRetryTask;
  std::unique_ptr<SystemAudioWatchdog::Runner> m_systemAudioWatchdog;

  // Calls.
  struct CallSignal {
    bool active = false;
    std::optional<QString> appName;
    std::optional<QString> bundleID;
  } m_callSignal;
  SharedTask<Unit> m_hangupTask;
  SharedTask<Unit> m_callWatch;

  // Summary retries and the queue of summaries still owed.
  struct SummaryRetryOwner {
    QUrl note;
    QUuid id;
  };
  std::optional<SummaryRetryOwner> m_summaryRetryOwner;
  SharedTask<Unit> m_summaryRetryTask;
  struct PendingSummaryWork {
    QUrl note;
    SharedTask<Unit> task;
  };
  std::optional<PendingSummaryWork> m_pendingSummaryWork;
  SharedTask<Unit> m_pendingSummaryTask;
  QSet<QUrl> m_awaitingGrant;
  ImportQueue* m_imports = nullptr;
  MeetingQuestions* m_questions = nullptr;
  bool m_transcribingAgain = false;
};

}  // namespace brevio
