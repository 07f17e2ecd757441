#pragma once

#include "agent/AgentLiveModel.h"
#include "agent/AgentWire.h"
#include "agent/ParkedWait.h"
#include "agent/SpeakerRuns.h"
#include "platform/core/Cancellation.h"
#include "platform/core/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace brevio {

class BridgeConnection;

// The running application's side of the agent bridge: while the user lets
// local agents read the live meeting (`agentLiveAccess`), it answers the
// agent server process on a Unix-domain socket with the meeting's status,
// its live transcript as numbered events (with long polls that park until
// something is said) and the text of the meeting that just ended. All of it
// lives on the main thread.
class AgentBridge : public QObject {
  Q_OBJECT

 public:
  using TitleSource = std::function<std::optional<QString>()>;
  using AttendeesSource = std::function<QStringList()>;

  struct EndedMeeting {
    QString text;
    QDateTime startedAt;
    QDateTime endedAt;
  };

  static constexpr int kMaxConnections = 16;
  static constexpr int kMaxWaiters = 8;
  static constexpr qsizetype kMaxEvents = 4096;

  // The application's one bridge; it lives as long as the process.
  static AgentBridge& shared();

  explicit AgentBridge(QString socketPath = agentSocketPath(), QObject* parent = nullptr);
  ~AgentBridge() override;

  // Called once when the meeting controller starts: the model is held weakly,
  // the callbacks name the calendar meeting of the current recording.
  void start(AgentLiveModel* model, TitleSource meetingTitle, AttendeesSource attendees);
  // Listens while `agentLiveAccess` is on, stops and clears the panel's
  // indicator when it is off.
  void refreshAccess();

  bool isServing() const { return m_listener != nullptr; }
  // Why the last start failed; absent while listening and while switched off.
  std::optional<QString> startFailure() const { return m_startFailure; }
  QString socketPath() const { return m_socketPath; }

  // The live session, fed by the meeting controller.
  void beginLiveSession();
  void resetLiveSession();
  void recordTranscript(const QString& confirmed, qint64 seedPrefixLength, const QList<LiveTextLine>& lines);
  void wakeAllWaiters();
  // Set when a recording stops while a session is open.
  void setEnded(std::optional<EndedMeeting> ended);
  const std::optional<EndedMeeting>& ended() const { return m_ended; }
  void holdNote(const QString& noteFile, const QDateTime& startedAt);
  void forgetEnded(const QDateTime& startedAt);
  std::optional<QString> heldNote() const { return m_heldNote; }

  std::optional<QString> sessionId() const { return m_sessionId; }
  const std::deque<AgentTranscriptEvent>& events() const { return m_events; }
  int activeWaiters() const { return m_activeWaiters; }
  int parkedWaiters() const { return static_cast<int>(m_waiters.size()); }
  int liveConnections() const { return m_liveConnections; }

  // The answer to one request that passed the framing, as the socket sends
  // it back; `cancelled` fires when its connection ends.
  QCoro::Task<AgentResponse> respond(AgentRequest request, CancellationToken cancelled = {});
  AgentStatus statusPayload() const;
  AgentResponse transcriptSnapshot(const AgentRequest& request) const;
  AgentResponse errorResponse(const QString& code, const QString& message,
                              std::optional<QString> reason = std::nullopt) const;

 Q_SIGNALS:
  void startFailureChanged();

 private:
  friend class BridgeConnection;

  struct PollFingerprint {
    std::optional<QString> session;
    qint64 nextSeq = 0;
    qsizetype count = 0;
    bool recording = false;
    bool operator==(const PollFingerprint&) const = default;
  };

  void startListener();
  void stopListener();
  void reportStartFailure(const QString& description);
  void setStartFailure(std::optional<QString> failure);
  void acceptPendingConnections();
  void connectionFinished(BridgeConnection* connection);

  AgentResponse dispatchNow(const AgentRequest& request);
  AgentResponse endedPage(const AgentRequest& request) const;
  QCoro::Task<AgentResponse> liveTranscript(AgentRequest request, CancellationToken cancelled);
  QCoro::Task<void> waitForSignal(double timeoutSeconds, CancellationToken cancelled);
  void resumeWaiter(quint64 id);
  PollFingerprint fingerprint() const;
  void noteAgentActivity(bool following);
  void clearAgentIndicator();
  void appendEvent(AgentTranscriptEvent event);
  void openSession(std::optional<QString> sessionId);
  std::optional<QString> currentTitle() const;

  QString m_socketPath;
  QPointer<AgentLiveModel> m_model;
  TitleSource m_meetingTitle;
  AttendeesSource m_attendees;
  QMetaObject::Connection m_accessObserver;
  std::optional<QString> m_startFailure;
  QLocalServer* m_listener = nullptr;
  QHash<quintptr, QPointer<BridgeConnection>> m_openConnections;
  int m_liveConnections = 0;

  std::optional<QString> m_sessionId;
  std::deque<AgentTranscriptEvent> m_events;
  qint64 m_nextSeq = 0;
  QString m_lastConfirmed;
  std::optional<EndedMeeting> m_ended;
  std::optional<QString> m_heldNote;
  QHash<quint64, ParkedWait> m_waiters;
  quint64 m_nextWaiterId = 0;
  int m_activeWaiters = 0;
  quint64 m_activityGeneration = 0;
  std::unique_ptr<ClockTimer> m_activityClear;
};

}  // namespace brevio
