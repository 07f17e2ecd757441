#pragma once

#include "brain/BrainKind.h"
#include "brain/BrainProvider.h"
#include "meeting/MeetingControllerServices.h"
#include "meeting/MeetingMonitor.h"
#include "meeting/MeetingPipeline.h"
#include "panel/LiveNote.h"
#include "platform/AsyncStream.h"
#include "platform/SharedTask.h"
#include "recording/MeetingInfo.h"
#include "recording/RecordingSession.h"
#include "recording/RecoveryMeta.h"
#include "speech/whisper/TranscriptUpdate.h"
#include "speech/whisper/WhisperEngine.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace brevio {

class BrevioModel;
class ImportQueue;
class MeetingQuestions;

// The texts that tell the user a summary was put off; the discard clears a
// banner that shows one of them.
const QSet<QString>& deferredSummaryNotices();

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
  };

  // Everything the final pass and the finish need of one meeting.
  struct FinalPassInput {
    QVector<float> mix;
    QVector<float> mic;
    QVector<float> system;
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
    bool perChunkLanguage = true;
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
  void toggleFromShortcut();
  void showMirror();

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
  QCoro::Task<std::pair<MeetingEngine, bool>> chooseFinalPassEngine(MeetingEngine engine);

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
  void rebuildBrain();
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
  void installRecoveryImportAndQuestionActions();
  void observeNotifications();
  void refreshSurface();
  void collapse(const QString& reason);
  void updatePreRoll();
  void updateCallWatch();
  void loadPendingRecovery(const std::optional<QString>& excluding);
  void failStart(const std::optional<QString>& message, const QString& reason,
                 const std::optional<QString>& excluding);
  void resumeLiveSession();
  void startCheckpointTask();
  void cancelTranscriptTask();
  void noteSaveFailed(const PendingSave& save, const std::optional<QString>& notice);
  void summaryMissing(const NoteFailure& failure, bool offline);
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

  BrevioModel& m_model;
  MeetingControllerServices m_services;
  std::unique_ptr<WhisperEngine> m_whisper;
  std::shared_ptr<const BrainProvider> m_brain;
  BrainKind m_brainKind = BrainKind::BrevioCloud;
  std::shared_ptr<MeetingPipeline> m_pipeline;
  RecordingSession m_session;
  MeetingMonitor m_meetingMonitor;
  SharedTask<Unit> m_transcriptTask;
  SharedTask<Unit> m_checkpointTask;
  bool m_waitingForDictation = false;
  std::optional<QDateTime> m_captureFailedAt;
  std::optional<PendingSave> m_pendingSave;
  bool m_started = false;
  ImportQueue* m_imports = nullptr;
  MeetingQuestions* m_questions = nullptr;
};

}  // namespace brevio
