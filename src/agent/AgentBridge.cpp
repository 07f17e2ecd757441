#include "agent/AgentBridge.h"

#include "agent/AgentJson.h"
#include "agent/Graphemes.h"
#include "agent/SecretScanner.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUuid>

#include <sys/un.h>

#include <algorithm>
#include <cmath>

namespace brevio {

BREVIO_LOG_CATEGORY(lcAgentBridge, "AgentBridge")

namespace {

const QString kLiveAccessKey = QStringLiteral("agentLiveAccess");
const QString kFollowNudgeShownKey = QStringLiteral("agentFollowNudgeShown");
const QString kAccessChanged = QStringLiteral("brevioAgentAccessChanged");
const QString kBridgeChanged = QStringLiteral("brevioAgentBridgeChanged");

constexpr Milliseconds kRequestArrivalLimit{10'000};
// The longest long poll (55 s) plus room to answer it.
constexpr Milliseconds kConnectionLifetime{70'000};
constexpr Milliseconds kIndicatorHold{30'000};
constexpr double kVolatilePollSeconds = 0.4;
constexpr qsizetype kVolatileJump = 12;

const QString kAccessOffMessage = QStringLiteral("Agent access was turned off in Tavlin's Settings.");

bool liveAccessOn() { return UserDefaults::standard().boolean(kLiveAccessKey); }

bool endsLikeSentence(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return false;
  static const QString kSentenceEnds = QStringLiteral(".?!\u3002\uFF1F\uFF01");
  return kSentenceEnds.contains(trimmed.back());
}

bool within(const QDateTime& a, const QDateTime& b, qint64 milliseconds) {
  return std::llabs(a.msecsTo(b)) < milliseconds;
}

}  // namespace

// One accepted connection: exactly one framed request in, one reply out. It
// closes on its own on every deviation: a slow or oversized request, a byte
// after the request, the client going away, or its lifetime running out.
class BridgeConnection : public QObject {
 public:
  BridgeConnection(AgentBridge* bridge, QLocalSocket* socket) : QObject(bridge), m_bridge(bridge), m_socket(socket) {
    socket->setParent(this);
    connect(socket, &QLocalSocket::readyRead, this, &BridgeConnection::readAvailable);
    connect(socket, &QLocalSocket::disconnected, this, &BridgeConnection::cancel);
    connect(socket, &QLocalSocket::errorOccurred, this, &BridgeConnection::cancel);
    QPointer<BridgeConnection> self(this);
    m_arrivalTimer = Clock::shared().schedule(kRequestArrivalLimit, [self] {
      if (self && !self->m_gotRequest) self->cancel();
    });
    readAvailable();
  }

  // Closes the connection unless it is answering a request right now (a
  // parked long poll that is about to answer).
  void closeUnlessAnswering() {
    if (!m_answering) cancel();
  }

  void cancel() {
    if (m_finished) return;
    m_finished = true;
    m_work.cancel();
    m_arrivalTimer.reset();
    m_lifetimeTimer.reset();
    m_socket->disconnect(this);
    m_socket->abort();
    if (m_bridge) m_bridge->connectionFinished(this);
    deleteLater();
  }

 private:
  void readAvailable() {
    if (m_finished) return;
    const QByteArray bytes = m_socket->readAll();
    if (m_gotRequest) {
      if (!bytes.isEmpty()) cancel();  // nothing may follow the request
      return;
    }
    m_buffer.append(bytes);
    if (m_buffer.size() < 4) return;
    const quint32 length = frameBodyLength(m_buffer);
    if (length == 0 || length > kMaxRequestBodyBytes) return cancel();
    if (m_buffer.size() < 4 + qsizetype(length)) return;
    if (m_buffer.size() > 4 + qsizetype(length)) return cancel();
    m_gotRequest = true;
    QPointer<BridgeConnection> self(this);
    m_lifetimeTimer = Clock::shared().schedule(kConnectionLifetime, [self] {
      if (self) self->cancel();
    });
    const auto request = decodeAgentRequest(m_buffer.mid(4));
    m_buffer.clear();
    if (!request) {
      send(m_bridge->errorResponse(QStringLiteral("bad_request"), QStringLiteral("Request wasn't valid AgentRequest JSON.")));
      return;
    }
    answer(*request);
  }

  QCoro::Task<void> answer(AgentRequest request) {
    QPointer<BridgeConnection> self(this);
    const CancellationToken cancelled = m_work.token();
    m_answering = true;
    const AgentResponse response = co_await m_bridge->respond(std::move(request), cancelled);
    if (!self || cancelled.isCancelled()) co_return;
    m_answering = false;
    send(response);
  }

  void send(const AgentResponse& response) {
    if (m_finished) return;
    auto body = encodeWireBody(response.toJson());
    if (!body) return cancel();
    if (body->size() > qsizetype(kMaxReplyBodyBytes)) {
      // The stub refuses a longer frame; say why instead.
      body = encodeWireBody(m_bridge->errorResponse(QStringLiteral("too_large"),
                                                    QStringLiteral("The answer is larger than the bridge can send. Ask "
                                                                   "for less with max_chars."))
                                .toJson());
      if (!body) return cancel();
    }
    m_socket->write(frameBody(*body));
    m_socket->flush();
  }

  QPointer<AgentBridge> m_bridge;
  QLocalSocket* m_socket;
  QByteArray m_buffer;
  bool m_gotRequest = false;
  bool m_answering = false;
  bool m_finished = false;
  CancellationSource m_work;
  std::unique_ptr<ClockTimer> m_arrivalTimer;
  std::unique_ptr<ClockTimer> m_lifetimeTimer;
};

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

// --- Listener -----------------------------------------------------------

void AgentBridge::startListener() {
  if (m_listener) return;
  const QString folder = QFileInfo(m_socketPath).absolutePath();
  if (!makeOwnerOnlyFolder(folder)) {
    reportStartFailure(QStringLiteral("Couldn't create the folder for the agent socket (%1). Check that your data "
                                      "folder is writable, then switch agent access on again.")
                           .arg(folder));
    return;
  }
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QFile::remove(m_socketPath);  // a stale socket, or another copy's: the newest start owns the path

  const qsizetype pathBytes = QFile::encodeName(m_socketPath).size();
  constexpr qsizetype kPathLimit = sizeof(sockaddr_un::sun_path) - 1;
  if (pathBytes > kPathLimit) {
    reportStartFailure(QStringLiteral("The agent socket path is %1 bytes long, more than this system allows (%2): %3. "
                                      "Use a shorter data folder (XDG_DATA_HOME), then switch agent access on again.")
                           .arg(pathBytes)
                           .arg(kPathLimit)
                           .arg(m_socketPath));
    return;
  }

  auto* listener = new QLocalServer(this);
  listener->setMaxPendingConnections(64);
  if (!listener->listen(m_socketPath)) {
    const QString reason = listener->errorString();
    delete listener;
    reportStartFailure(QStringLiteral("Couldn't listen on the agent socket %1: %2").arg(m_socketPath, reason));
    return;
  }
  QFile::setPermissions(m_socketPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  connect(listener, &QLocalServer::newConnection, this, &AgentBridge::acceptPendingConnections);
  m_listener = listener;
  setStartFailure(std::nullopt);
  qCInfo(lcAgentBridge) << "agent bridge listening";
}

void AgentBridge::stopListener() {
  const bool wasListening = m_listener != nullptr;
  delete m_listener;
  m_listener = nullptr;
  setStartFailure(std::nullopt);
  wakeAllWaiters();
  // A woken long poll still answers that access was turned off; every other
  // connection closes now.
  const auto connections = m_openConnections;
  for (const auto& connection : connections)
    if (connection) connection->closeUnlessAnswering();
  QFile::remove(m_socketPath);
  if (wasListening) qCInfo(lcAgentBridge) << "agent bridge stopped";
}

void AgentBridge::reportStartFailure(const QString& description) {
  delete m_listener;
  m_listener = nullptr;
  setStartFailure(description);
  qCCritical(lcAgentBridge).noquote() << "agent bridge could not start:" << description;
}

void AgentBridge::setStartFailure(std::optional<QString> failure) {
  if (m_startFailure == failure) return;
  m_startFailure = std::move(failure);
  Q_EMIT startFailureChanged();
  NotificationCenter::shared().post(kBridgeChanged);
}

void AgentBridge::acceptPendingConnections() {
  while (m_listener && m_listener->hasPendingConnections()) {
    QLocalSocket* socket = m_listener->nextPendingConnection();
    if (m_liveConnections >= kMaxConnections) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++m_liveConnections;
    auto* connection = new BridgeConnection(this, socket);
    m_openConnections.insert(reinterpret_cast<quintptr>(connection), connection);
  }
}

void AgentBridge::connectionFinished(BridgeConnection* connection) {
  --m_liveConnections;
  m_openConnections.remove(reinterpret_cast<quintptr>(connection));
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
  if (!liveAccessOn()) co_return errorResponse(QStringLiteral("live_access_disabled"), kAccessOffMessage);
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

// --- Live transcript ----------------------------------------------------

AgentResponse AgentBridge::transcriptSnapshot(const AgentRequest& request) const {
  if (!m_model || !m_sessionId || !m_model->recordingStart()) {
    return errorResponse(QStringLiteral("no_active_meeting"),
                         QStringLiteral("No meeting has been recorded since Tavlin launched."));
  }
  const QDateTime now = Clock::shared().now();
  const bool recording = m_model->isRecording();
  const double elapsed = recording ? m_model->elapsed(now) : (m_events.empty() ? 0.0 : m_events.back().elapsed);

  auto candidate = m_events.cbegin();
  if (request.cursor) {
    if (request.cursor->session != *m_sessionId) {
      return errorResponse(QStringLiteral("cursor_expired"),
                           QStringLiteral("A new recording started; drop the cursor and call again."),
                           QStringLiteral("session_changed"));
    }
    if (!m_events.empty() && request.cursor->seq < m_events.front().seq - 1) {
      return errorResponse(QStringLiteral("cursor_expired"),
                           QStringLiteral("Events beyond the retained history; drop the cursor and call again."),
                           QStringLiteral("history_dropped"));
    }
    while (candidate != m_events.cend() && candidate->seq <= request.cursor->seq) ++candidate;
  } else {
    const qint64 lookback = request.lookbackSeconds ? std::max<qint64>(0, *request.lookbackSeconds) : 300;
    const double from = elapsed - static_cast<double>(lookback);
    while (candidate != m_events.cend() && candidate->elapsed < from) ++candidate;
  }

  const qint64 budget = request.maxChars ? std::clamp<qint64>(*request.maxChars, 1000, 100000) : 20000;
  QList<AgentTranscriptEvent> taken;
  qint64 used = 0;
  for (auto it = candidate; it != m_events.cend(); ++it) {
    const qint64 size = graphemeCount(it->text);
    if (used + size > budget) {
      // One event longer than the whole budget still moves the reader on,
      // cut to the budget, so that no reply outgrows what was asked for.
      if (taken.isEmpty()) {
        AgentTranscriptEvent cut = *it;
        cut.text = GraphemeText(it->text).mid(0, budget);
        used = budget;
        taken.append(std::move(cut));
      }
      break;
    }
    used += size;
    taken.append(*it);
  }
  const auto candidates = std::distance(candidate, m_events.cend());

  AgentTranscript transcript;
  transcript.sessionId = *m_sessionId;
  transcript.recording = recording;
  transcript.paused = m_model->isPaused();
  transcript.title = currentTitle();
  transcript.startedAt = isoDateText(*m_model->recordingStart());
  transcript.asOf = isoDateText(now);
  transcript.elapsedSeconds = elapsed;
  transcript.hasMore = taken.size() < candidates;
  transcript.volatileText = transcript.hasMore ? QString() : GraphemeText(m_model->transcriptVolatile()).mid(0, budget - used);
  qint64 cursorSeq = m_nextSeq - 1;
  if (!taken.isEmpty()) {
    cursorSeq = taken.last().seq;
  } else if (request.cursor) {
    cursorSeq = request.cursor->seq;
  }
  transcript.cursor = AgentCursor{*m_sessionId, cursorSeq};
  transcript.events = std::move(taken);
  transcript.oldestSeq = m_events.empty() ? 0 : m_events.front().seq;
  transcript.ended = !recording;
  transcript.speakersProvisional = true;

  AgentResponse response;
  response.appVersion = appVersion();
  response.transcript = std::move(transcript);
  return response;
}

QCoro::Task<AgentResponse> AgentBridge::liveTranscript(AgentRequest request, CancellationToken cancelled) {
  const qint64 wait = std::clamp<qint64>(request.waitSeconds.value_or(0), 0, 55);
  AgentResponse first = transcriptSnapshot(request);
  if (wait == 0 || first.error || !first.transcript->events.isEmpty() || first.transcript->ended.value_or(false))
    co_return first;
  if (m_activeWaiters >= kMaxWaiters) {
    co_return errorResponse(QStringLiteral("busy"),
                            QStringLiteral("Tavlin is already following this meeting for %1 agents. Retry the same "
                                           "call in a second.")
                                .arg(kMaxWaiters));
  }
  ++m_activeWaiters;
  const bool includeVolatile = request.includeVolatile.value_or(false);
  const QString rememberedVolatile = first.transcript->volatileText;
  const qsizetype rememberedVolatileLength = graphemeCount(rememberedVolatile);
  const PollFingerprint remembered = fingerprint();
  const Milliseconds deadline = Clock::shared().monotonic() + Milliseconds(wait * 1000);
  QPointer<AgentBridge> self(this);

  while (true) {
    const Milliseconds remaining = deadline - Clock::shared().monotonic();
    if (remaining.count() <= 0) break;
    double timeout = static_cast<double>(remaining.count()) / 1000.0;
    if (includeVolatile) timeout = std::min(timeout, kVolatilePollSeconds);
    co_await waitForSignal(timeout, cancelled);
    if (!self) co_return AgentResponse{};  // the bridge went away; the connection went with it
    if (cancelled.isCancelled()) break;
    if (!isServing()) {
      --m_activeWaiters;
      co_return errorResponse(QStringLiteral("live_access_disabled"), kAccessOffMessage);
    }
    noteAgentActivity(true);
    const PollFingerprint now = fingerprint();
    if (now.session != remembered.session || now.nextSeq != remembered.nextSeq || now.count != remembered.count ||
        !now.recording)
      break;
    if (includeVolatile && m_model) {
      const QString current = m_model->transcriptVolatile();
      const qsizetype growth = graphemeCount(current) - rememberedVolatileLength;
      if (current != rememberedVolatile && growth > 0) {
        if (growth >= kVolatileJump) break;
        if (endsLikeSentence(current)) break;
      }
    }
  }
  AgentResponse answer = transcriptSnapshot(request);
  --m_activeWaiters;
  co_return answer;
}

QCoro::Task<void> AgentBridge::waitForSignal(double timeoutSeconds, CancellationToken cancelled) {
  if (timeoutSeconds <= 0) co_return;
  const quint64 id = m_nextWaiterId++;
  ParkedWait wait;
  m_waiters.insert(id, wait);
  QPointer<AgentBridge> self(this);
  const auto timeout = Milliseconds(static_cast<qint64>(timeoutSeconds * 1000.0));
  std::unique_ptr<ClockTimer> timer = Clock::shared().schedule(timeout, [self, id] {
    if (self) self->resumeWaiter(id);
  });
  const quint64 cancelCallback = cancelled.onCancel([self, id] {
    if (self) self->resumeWaiter(id);
  });
  co_await wait;
  cancelled.removeCallback(cancelCallback);
}

void AgentBridge::resumeWaiter(quint64 id) {
  const auto found = m_waiters.find(id);
  if (found == m_waiters.end()) return;
  ParkedWait wait = found.value();
  m_waiters.erase(found);
  wait.fire();
}

void AgentBridge::wakeAllWaiters() {
  if (m_waiters.isEmpty()) return;
  const auto waiters = std::exchange(m_waiters, {});
  for (ParkedWait wait : waiters) wait.fire();
}

AgentBridge::PollFingerprint AgentBridge::fingerprint() const {
  return {m_sessionId, m_nextSeq, static_cast<qsizetype>(m_events.size()), m_model && m_model->isRecording()};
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

// --- Live session -------------------------------------------------------

void AgentBridge::openSession(std::optional<QString> sessionId) {
  m_sessionId = std::move(sessionId);
  m_events.clear();
  m_nextSeq = 0;
  m_lastConfirmed.clear();
  m_ended.reset();
  m_heldNote.reset();
  ++m_activityGeneration;
  m_activityClear.reset();
  if (m_model && m_model->agentReadingLive()) m_model->setAgentReadingLive(false);
  wakeAllWaiters();
}

void AgentBridge::beginLiveSession() {
  openSession(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

void AgentBridge::resetLiveSession() { openSession(std::nullopt); }

void AgentBridge::recordTranscript(const QString& confirmed, qint64 seedPrefixLength,
                                   const QList<LiveTextLine>& lines) {
  if (!isServing() || !m_sessionId) return;
  if (confirmed == m_lastConfirmed || !m_model) return;
  const qsizetype confirmedLength = graphemeCount(confirmed);
  const QDateTime now = Clock::shared().now();
  const double elapsed = seedPrefixLength < confirmedLength ? m_model->elapsed(now) : 0.0;
  const QString observedAt = isoDateText(now);

  QList<SpeakerRun> runs;
  bool firstIsReset = false;
  if (confirmed.startsWith(m_lastConfirmed)) {
    const qsizetype old = graphemeCount(m_lastConfirmed);
    m_lastConfirmed = confirmed;
    if (old >= confirmedLength) return;
    runs = speakerRuns(confirmed, old, lines);
  } else {
    m_lastConfirmed = confirmed;
    runs = speakerRuns(confirmed, 0, lines);
    firstIsReset = true;
  }
  for (qsizetype i = 0; i < runs.size(); ++i) {
    AgentTranscriptEvent event;
    event.seq = m_nextSeq;
    event.elapsed = elapsed;
    event.observedAt = observedAt;
    event.text = runs[i].text;
    event.reset = firstIsReset && i == 0;
    event.speaker = runs[i].speaker;
    appendEvent(std::move(event));
  }
}

void AgentBridge::appendEvent(AgentTranscriptEvent event) {
  m_events.push_back(std::move(event));
  ++m_nextSeq;
  while (static_cast<qsizetype>(m_events.size()) > kMaxEvents) m_events.pop_front();
  wakeAllWaiters();
}

void AgentBridge::setEnded(std::optional<EndedMeeting> ended) {
  if (ended && !m_sessionId) return;
  m_ended = std::move(ended);
}

void AgentBridge::holdNote(const QString& noteFile, const QDateTime& startedAt) {
  if (!m_sessionId || !m_ended || !within(startedAt, m_ended->startedAt, 2000)) return;
  m_heldNote = QDir::cleanPath(QFileInfo(noteFile).absoluteFilePath());
}

void AgentBridge::forgetEnded(const QDateTime& startedAt) {
  if (!m_sessionId || !m_ended || !within(startedAt, m_ended->startedAt, 2000)) return;
  resetLiveSession();
}

}  // namespace brevio
