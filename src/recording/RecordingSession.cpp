#include "recording/RecordingSession.h"

#include "recording/MeetingRecovery.h"

#include "platform/core/Clock.h"
#include "platform/core/HookWarning.h"

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

std::function<void(bool)>& runActivityHook() {
  static std::function<void(bool)> hook;
  return hook;
}

}  // namespace

void RecordingSession::setRunActivityHook(std::function<void(bool recording)> hook) {
  runActivityHook() = std::move(hook);
}

RecordingSession::RecordingSession() = default;
RecordingSession::~RecordingSession() = default;

void RecordingSession::setActivity(bool recording) {
  if (const auto& hook = runActivityHook()) hook(recording);
  else warnUnsetHook("RecordingSession::setRunActivityHook");
}

void RecordingSession::begin(std::any meeting, bool callLinked, bool callSeen) {
  ++m_generation;
  m_phase = Phase::starting;
  setActivity(true);
  m_buttonAt = Clock::shared().now();
  m_preRollOffset = 0;
  m_meeting = std::move(meeting);
  m_callLinked = callLinked;
  m_callSeen = callSeen;
}

void RecordingSession::markRecording() {
  if (m_phase != Phase::starting) return;
  m_phase = Phase::recording;
  setActivity(true);
}

void RecordingSession::abortStart() {
  if (!isLive()) return;
  m_phase = Phase::idle;
  setActivity(false);
  m_preRollOffset = 0;
}

std::shared_ptr<MeetingRecovery> RecordingSession::beginTeardown() {
  if (!isLive()) return nullptr;
  m_phase = Phase::tearingDown;
  setActivity(true);
  return std::move(m_recovery);
}

std::shared_ptr<MeetingRecovery> RecordingSession::teardownForDiscard() {
  ++m_generation;
  m_phase = Phase::tearingDown;
  setActivity(true);
  auto recovery = std::move(m_recovery);
  m_callLinked = false;
  m_callSeen = false;
  return recovery;
}

void RecordingSession::endTeardown() {
  if (m_phase != Phase::tearingDown) return;
  m_phase = Phase::idle;
  setActivity(false);
}

std::optional<QDateTime> RecordingSession::audioStart() const {
  if (!m_buttonAt) return std::nullopt;
  return m_buttonAt->addMSecs(-std::llround(m_preRollOffset * 1000.0));
}

QString RecordingSession::checkpointTranscript(const QString& confirmed) const {
  const auto cut = std::clamp<int64_t>(m_transcriptSeedPrefix, 0, confirmed.size());
  return confirmed.mid(qsizetype(cut)).trimmed();
}

double RecordingSession::checkpointNoteTime(double secondsSinceAudioStart) const {
  return std::max(secondsSinceAudioStart - m_preRollOffset, 0.0);
}

void RecordingSession::setRecovery(std::shared_ptr<MeetingRecovery> recovery) { m_recovery = std::move(recovery); }

void RecordingSession::setEngine(MeetingEngine engine, std::optional<QCoro::Task<EngineSettlement>> settle) {
  m_engine = engine;
  m_engineSettle = std::move(settle);
}

std::optional<QCoro::Task<RecordingSession::EngineSettlement>> RecordingSession::takeEngineSettle() {
  auto settle = std::move(m_engineSettle);
  m_engineSettle.reset();
  return settle;
}

}  // namespace brevio
