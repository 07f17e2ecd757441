// The agent bridge's live session: the meeting's confirmed transcript as
// numbered events in a ring of the newest 4096, the snapshot a read of it
// answers, and the meeting that just ended.

#include "agent/AgentBridge.h"
#include "agent/AgentJson.h"
#include "agent/Graphemes.h"
#include "platform/core/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

bool within(const QDateTime& a, const QDateTime& b, qint64 milliseconds) {
  return std::llabs(a.msecsTo(b)) < milliseconds;
}

}  // namespace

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
