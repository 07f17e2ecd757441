#pragma once

#include "dictation/DictationTarget.h"
#include "dictation/EngineCalls.h"
#include "dictation/InsertionVerifier.h"
#include "dictation/TakeSpacing.h"
#include "dictation/settings/DictationKey.h"
#include "dictation/settings/DictationSettings.h"
#include "platform/core/Clock.h"
#include "platform/core/SharedTask.h"
#include "platform/desktop/ClipboardSnapshot.h"
#include "platform/desktop/KeyboardLayer.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace brevio {

class BrevioModel;
class DictationDesktop;
struct FrontApplication;
class DictationEngine;
class DictationHistory;
class DictationHUDController;
class DictationInterruptions;
class MediaPauser;
struct DictationUpdate;
struct ParkedTake;
struct InterruptionReason;

// Push-to-talk dictation: the key watched system-wide, the take from key
// down to key up, its text cleaned, kept in the history and put where the
// user was typing. Main thread; engine work runs on the engine's strand.
class DictationController : public QObject {
  Q_OBJECT

 public:
  enum class HoldState { Idle, Holding, PendingLatch, Latched };

  // Why switching dictation on failed, with the sentence the user sees.
  struct EnableFailure {
    enum class Kind { accessibilityDenied, tapCreationFailed };
    Kind kind = Kind::tapCreationFailed;
    QString message;
  };

  // What the controller is built from; the public constructor uses the real
  // desktop, the shared history and the engine of the user's choice.
  struct Parts {
    Parts();
    Parts(Parts&&) noexcept;
    Parts& operator=(Parts&&) noexcept;
    ~Parts();
    std::unique_ptr<DictationDesktop> desktop;
    std::shared_ptr<DictationEngine> injectedEngine;  // when set, always the engine
    DictationHistory* history = nullptr;
    std::unique_ptr<DictationHUDController> hud;
    std::unique_ptr<MediaPauser> media;  // empty: the session's media players
  };

  explicit DictationController(BrevioModel& model, QObject* parent = nullptr);
  DictationController(BrevioModel& model, Parts parts, QObject* parent = nullptr);
  ~DictationController() override;

  // The most recently created controller, if it still exists.
  static DictationController* current();

  bool isDictating() const { return m_isDictating; }
  bool isFinishing() const { return m_isFinishing; }
  HoldState holdState() const { return m_holdState; }
  bool isArmed() const { return m_armed; }
  QString engineName() const { return m_engineName; }
  // Why the last arming failed; none while armed or never tried.
  std::optional<EnableFailure> lastFailure() const { return m_lastFailure; }

  // Stores the switch and arms or disarms; none means the wanted state holds.
  std::optional<EnableFailure> setEnabled(bool on);
  // Starts watching the dictation key; none means it is watched.
  std::optional<EnableFailure> arm(bool askForAccess = false);
  void disarm();
  void rearm();
  void warmUp();
  void scheduleEngineSwap();
  void refreshEngineChoice();
  // Nothing when the engine is ready, else a short status text.
  QCoro::Task<std::optional<QString>> modelStatus();
  // Called before a meeting recording starts: a running take ends first.
  QCoro::Task<void> finishBeforeMeeting();
  void interrupt(const InterruptionReason& reason);
  void handleWake();
  // A Bluetooth headset that became the default input leaves no warm engine:
  // build one for the microphone the next take will use, once it settled.
  void rewarmMicrophoneSoon();

  // Called with true on every dictation-key down and false on every up.
  std::function<void(bool)> onKeyStateChange;
  // Called once a dictated text was pasted (the welcome note's step).
  static void setPastedHook(std::function<void()> hook);

  // The key state machine, fed by the desktop's key events.
  void handleKeyEvent(const RawKeyEvent& event);

  DictationHUDController& hud() { return *m_hud; }
  DictationHistory& history() { return *m_history; }
  DictationDesktop& desktop() { return *m_desktop; }
  // Resolves when every chained take step so far has run (tests, meeting start).
  QCoro::Task<void> awaitWork();

  // The synthetic keys this session posts: the paste, Return, typed text.
  static bool userActedSince(double uptime, double lastTypedAt, std::optional<double> secondsSinceClick);

 private:
  friend class DictationControllerProbe;
  enum class InsertionBlock { blockedApp, secureInput, noTarget, unfocused, doubtfulTarget, secretKeeper };
  struct InsertionCheck {
    std::optional<InsertionBlock> block;
    std::optional<DictationTarget> target;
    std::optional<QString> blockedID;
  };
  struct PendingRestore {
    std::optional<ClipboardSnapshot> items;  // none: the text stays on the clipboard
    int stamp = 0;
    // The primary selection, when a terminal's paste carried the words in it.
    std::optional<ClipboardSnapshot> primaryItems;
    int primaryStamp = 0;
  };
  struct PasteContext;

  // Arming.
  void buildEngineIfNeeded();
  QCoro::Task<void> finishWarmUp(SharedTask<Unit> task, int generation);
  void updateRunActivity();
  void resetPill();
  void updateGrabs();

  // Keys.
  void keyDown(bool chord);
  void keyUp();
  bool escapePressed();
  bool spaceDuringHold();
  void endTake();
  void enterPendingLatch();
  void pendingLatchExpired();
  void enterHandsFree(const QString& reason);
  void armHandsFreeTimer();
  void handsFreeTimedOut();
  void confirmFromPill();
  void discardHandsFree();
  void abortChord();
  void chordAbortByForeignKey(qint64 keysym);
  void cancelPendingTimers();
  // A key-up lost on its way (a grab, a dropped event) must not leave the
  // take running: while the key is held the server is asked whether it is.
  void watchForLostKeyUp();
  void checkKeyStillDown();
  void cancelTakeToIdle();
  QCoro::Task<void> cancelDictation(int generation);
  bool salvage(const QString& text, int generation);
  void showSalvagePill();
  void chainWork(std::function<QCoro::Task<void>()> step);
  QCoro::Task<void> runChain();

  // Starting.
  void beginHold();
  QCoro::Task<void> startSession(int generation);
  std::optional<QString> blockedFrontmostApp();
  // Whether the front window is of an application a settings list names.
  static bool frontIsOf(const QString& listed, const FrontApplication& front);
  Milliseconds startDeadline() const;

  // Finishing.
  QCoro::Task<void> finishSession(std::optional<double> held, std::optional<DictationTarget> releaseTarget,
                                  double releaseUptime);
  void handleEngineUpdate(const DictationUpdate& update);
  void showHeldMessage(const QString& message, Milliseconds linger = Milliseconds(2600));
  void releasePillAfterFinish(int generation);
  void endInsertionWait(int generation);
  bool tapNoticeShowing() const;
  // A take is held, decoding, being inserted or restoring the clipboard.
  bool takeIsBusy() const;
  void clearPillActions();
  void showProcessing();
  void scheduleHide(Milliseconds after, bool reset = false);
  QCoro::Task<void> cancelEngine(Milliseconds deadline);
  void resumeMedia();

  // Inserting.
  // Whether a take may go where the user is now, given the target the
  // insertion settled on (absent when it found none it would paste into).
  using PlaceCheck = std::function<bool(const std::optional<DictationTarget>& settled)>;
  QCoro::Task<std::optional<double>> deliver(QString text, int generation, PlaceCheck placeCheck, bool atOnce);
  QCoro::Task<InsertionCheck> checkInsertion();
  QCoro::Task<std::optional<double>> insertText(QString text, std::optional<DictationTarget> target,
                                                bool keepOnClipboard, bool atOnce);
  bool secureInputActive(const std::optional<DictationTarget>& target);
  // The name of the password manager in front, if one is.
  std::optional<QString> secretKeeperInFront();
  // Why the paste must not go out now that the clipboard holds the text:
  // another window or element took the focus since `target` passed the
  // checks, or a password manager or secure input came to the front. None
  // when the keys still reach `target`.
  QCoro::Task<std::optional<QString>> targetLostBeforeKeys(std::optional<DictationTarget> target);
  // Whether keys typed now reach the paste's own window, and that window is
  // neither a terminal nor a password manager.
  bool typingReachesTarget(const PasteContext& paste);
  void settlePasteboardRestore();
  void deliverLate(QString text, int generation, int attempt);
  void showCopyNotice(const std::optional<QString>& message, Milliseconds linger);
  void holdInsertingPill();
  QCoro::Task<void> verifyInsertion(std::shared_ptr<PasteContext> paste);
  // The paste's verdict on a reading taken after `wait`; absent when the
  // take was cancelled meanwhile or the controller is gone.
  QCoro::Task<std::optional<InsertionVerdict>> judgePasteAfter(std::shared_ptr<PasteContext> paste, Milliseconds wait);
  void autoSendReturn(const PasteContext& paste, InsertionVerdict verdict, bool typed);
  QCoro::Task<bool> typeText(QString text);
  bool keyListenerWorks() const;
  static void runPastedHook();

  // Parked takes.
  // A finish that missed its deadline, as a take parked until it is done.
  std::shared_ptr<ParkedTake> parkLateFinish(std::shared_ptr<DictationEngine> engine, AsyncGate<EngineStop> stopped);
  void parkTake(std::shared_ptr<ParkedTake> take, int generation, std::optional<double> releaseUptime,
                std::optional<DictationTarget> target, double speech);
  struct ParkedWait;
  QCoro::Task<void> awaitParkedDelivery(std::shared_ptr<ParkedTake> take, std::shared_ptr<ParkedWait> wait);
  QCoro::Task<void> retryParkedTake(std::shared_ptr<ParkedTake> take, std::optional<QString> keptFile, int generation);

  BrevioModel& m_model;
  std::unique_ptr<DictationDesktop> m_desktop;
  std::shared_ptr<DictationEngine> m_injectedEngine;
  std::shared_ptr<DictationEngine> m_engine;
  DictationHistory* m_history = nullptr;
  std::unique_ptr<DictationHUDController> m_hud;
  std::unique_ptr<DictationInterruptions> m_interruptions;
  std::unique_ptr<MediaPauser> m_media;
  QString m_engineName = QStringLiteral("none yet");
  std::optional<DictationEngineChoice> m_builtEngineKind;

  bool m_armed = false;
  DictationKey m_armedKey;
  std::optional<EnableFailure> m_lastFailure;
  QSet<qint64> m_keysDown;

  bool m_isDictating = false;
  bool m_isFinishing = false;
  HoldState m_holdState = HoldState::Idle;
  std::optional<double> m_keyDownAt;  // uptime of the last accepted key down
  std::unique_ptr<ClockTimer> m_latchPending;
  bool m_latchReleasePending = false;
  bool m_swallowSpaceUp = false;
  std::unique_ptr<ClockTimer> m_latchedTimeout;
  std::unique_ptr<ClockTimer> m_keyUpWatch;
  std::unique_ptr<ClockTimer> m_hudDismiss;
  std::optional<SharedTask<Unit>> m_prepareTask;
  int m_warmGeneration = 0;
  int m_sessionGeneration = 0;
  int m_interruptedThrough = 0;
  std::optional<DictationTarget> m_target;
  std::optional<double> m_sessionStartedAt;  // uptime
  QString m_lastPartialText;
  bool m_audioLimitHandled = false;
  std::optional<PendingRestore> m_pendingRestore;
  CancellationSource m_followThrough;
  bool m_awaitingInsertion = false;
  int m_insertionGeneration = 0;
  std::optional<int> m_parkedPillGeneration;
  double m_lastTypedAt = -1;
  quint64 m_userKeyDowns = 0;
  quint64 m_userEditKeyDowns = 0;  // the user's keys other than modifiers
  std::optional<SentTake> m_lastTake;
  std::optional<quint64> m_sendGuard;
  int m_deliveriesInFlight = 0;
  std::unique_ptr<ClockTimer> m_pendingEngineSwap;
  std::unique_ptr<ClockTimer> m_micRewarm;

  // The work chain: each start, finish and cancel runs after the one before.
  std::deque<std::function<QCoro::Task<void>()>> m_chain;
  bool m_chainRunning = false;
  AsyncGate<Unit> m_chainIdle;
};

}  // namespace brevio
