#include "agent/AgentBridge.h"

#include "agent/AgentBridgeInternals.h"
#include "agent/AgentJson.h"
#include "agent/BridgeConnection.h"
#include "agent/SecretScanner.h"
#include "platform/core/AppPaths.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

#include <QFile>
#include <QLocalServer>

namespace brevio {

BREVIO_LOG_CATEGORY(lcAgentBridge, "AgentBridge")

namespace {

const QString kLiveAccessKey = QStringLiteral("agentLiveAccess");
const QString kFollowNudgeShownKey = QStringLiteral("agentFollowNudgeShown");
const QString kAccessChanged = QStringLiteral("brevioAgentAccessChanged");

constexpr Milliseconds kIndicatorHold{30'000};

bool liveAccessOn() { return UserDefaults::standard().boolean(kLiveAccessKey); }

}  // namespace

AgentBridge& AgentBridge::shared() {
  static AgentBridge* const bridge = new AgentBridge();
  return *bridge;
}

AgentBridge::AgentBridge(QString socketPath, QObject* parent) : QObject(parent), m_socketPath(std::move(socketPath)) {}

AgentBridge::~AgentBridge() {
  QObject::disconnect(m_accessObserver);
  for (const auto& connection : std::as_const(m_openConnections))
    if (connection) connection->cancel();
  wakeAllWaiters();
  if (m_listener) {
    delete m_listener;
    m_listener = nullptr;
    QFile::remove(m_socketPath);
  }
}

void AgentBridge::start(AgentLiveModel* model, TitleSource meetingTitle, AttendeesSource attendees) {
  m_model = model;
  m_meetingTitle = std::move(meetingTitle);
  m_attendees = std::move(attendees);
  QObject::disconnect(m_accessObserver);
  m_accessObserver =
      NotificationCenter::shared().observe(kAccessChanged, this, [this](const QVariant&) { refreshAccess(); });
  refreshAccess();
}

void AgentBridge::refreshAccess() {
  if (liveAccessOn()) {
    startListener();
    return;
  }
  stopListener();
  if (m_model) {
    if (m_model->agentReadingLive()) m_model->setAgentReadingLive(false);
    if (m_model->agentFollowNudge()) m_model->setAgentFollowNudge(false);
  }
}

// --- Requests -----------------------------------------------------------

AgentResponse AgentBridge::errorResponse(const QString& code, const QString& message,
                                         std::optional<QString> reason) const {
  AgentResponse response;
  response.appVersion = appVersion();
  response.error = AgentError{code, message, std::move(reason)};
  return response;
}

QCoro::Task<AgentResponse> AgentBridge::respond(AgentRequest request, CancellationToken cancelled) {
  if (!liveAccessOn()) co_return errorResponse(QStringLiteral("live_access_disabled"), kAgentAccessOffMessage);
  if (request.protocol != kAgentProtocolVersion) {
    co_return errorResponse(QStringLiteral("protocol_mismatch"),
                            QStringLiteral("App speaks agent protocol %1, stub sent %2. Restart Tavlin after updates.")
                                .arg(kAgentProtocolVersion)
                                .arg(request.protocol));
  }
  if (request.method == QLatin1String("live_transcript")) {
    noteAgentActivity(request.waitSeconds.value_or(0) > 0);
    co_return co_await liveTranscript(std::move(request), std::move(cancelled));
  }
  co_return dispatchNow(request);
}

AgentResponse AgentBridge::dispatchNow(const AgentRequest& request) {
  if (request.method == QLatin1String("live_status")) {
    noteAgentActivity(false);
    AgentResponse response;
    response.appVersion = appVersion();
    response.status = statusPayload();
    return response;
  }
  if (request.method == QLatin1String("ended_transcript")) return endedPage(request);
  return errorResponse(QStringLiteral("bad_request"), QStringLiteral("Unknown method '%1'.").arg(request.method));
}

std::optional<QString> AgentBridge::currentTitle() const {
  return m_meetingTitle ? m_meetingTitle() : std::nullopt;
}

AgentStatus AgentBridge::statusPayload() const {
  AgentStatus status;
  status.features = {QStringLiteral("live_status"), QStringLiteral("live_transcript"),
                     QStringLiteral("live_transcript_wait")};
  if (!m_model) return status;
  const QDateTime now = Clock::shared().now();
  if (m_model->isRecording()) {
    status.recording = true;
    status.paused = m_model->isPaused();
    status.title = currentTitle();
    if (const auto start = m_model->recordingStart()) status.startedAt = isoDateText(*start);
    status.elapsedSeconds = m_model->elapsed(now);
    const QStringList attendees = m_attendees ? m_attendees() : QStringList{};
    if (!attendees.isEmpty()) status.attendees = attendees;
    status.sessionId = m_sessionId;
    return status;
  }
  if (m_sessionId && m_ended) {
    AgentLastMeeting last;
    last.title = currentTitle();
    if (!last.title) last.title = m_model->processingTitle();
    last.endedAt = isoDateText(m_ended->endedAt);
    last.startedAt = isoDateText(m_ended->startedAt);
    last.speechSeconds = m_events.empty() ? 0 : m_events.back().elapsed;
    last.processing = m_model->isGeneratingNote() || m_model->meetingWorkInFlight() > 0;
    last.sessionId = m_sessionId;
    status.lastMeeting = last;
  }
  return status;
}

AgentResponse AgentBridge::endedPage(const AgentRequest& request) const {
  if (!m_sessionId || !request.sessionId || *request.sessionId != *m_sessionId || !m_ended) {
    return errorResponse(QStringLiteral("no_active_meeting"),
                         QStringLiteral("Tavlin no longer holds that meeting. Call recent_meetings again; its note may "
                                        "be in the vault by now."));
  }
  std::optional<QString> title = currentTitle();
  if (!title && m_model) title = m_model->processingTitle();
  AgentResponse response;
  response.appVersion = appVersion();
  // Redacted before it is paged, so a secret across a page boundary cannot
  // come out in two halves.
  response.page = pageOf(QStringLiteral("processing/") + *m_sessionId, title.value_or(QStringLiteral("Untitled")),
                         SecretScanner::redact(m_ended->text), request.offset, request.maxChars);
  return response;
}

void AgentBridge::noteAgentActivity(bool following) {
  if (!m_model || !m_model->isRecording()) return;
  if (!m_model->agentReadingLive()) m_model->setAgentReadingLive(true);
  UserDefaults& defaults = UserDefaults::standard();
  if (!defaults.boolean(kFollowNudgeShownKey)) {
    defaults.set(kFollowNudgeShownKey, true);
    m_model->setAgentFollowNudge(!following);
  }
  const quint64 generation = ++m_activityGeneration;
  QPointer<AgentBridge> self(this);
  m_activityClear = Clock::shared().schedule(kIndicatorHold, [self, generation] {
    if (self && self->m_activityGeneration == generation) self->clearAgentIndicator();
  });
}

void AgentBridge::clearAgentIndicator() {
  if (!m_model) return;
  if (m_model->agentReadingLive()) m_model->setAgentReadingLive(false);
  if (m_model->agentFollowNudge()) m_model->setAgentFollowNudge(false);
}

}  // namespace brevio
