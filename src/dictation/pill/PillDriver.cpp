#include "dictation/pill/PillDriver.h"

#include "ui/UiEnvironment.h"

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {
constexpr double longestStep = 0.1;
}  // namespace

bool pillReducesMotion() { return UiEnvironment::reduceMotion(nullptr); }

PillCommand pillCommand(const DictationHUDState& state) {
  if (!state.onScreen) return {PillPose::absent, state.message, false};
  return pillPhaseCommand(state);
}

PillCommand pillPhaseCommand(const DictationHUDState& state) {
  using Phase = DictationHUDState::Phase;
  switch (state.displayedPhase) {
    case Phase::listening: return {PillPose::listening, std::nullopt, false};
    case Phase::latched: return {PillPose::latched, std::nullopt, false};
    case Phase::inserting: return {PillPose::processing, std::nullopt, false};
    case Phase::held: break;
  }
  if (state.showsCopy) return {PillPose::preview, state.message, true};
  return {PillPose::error, state.message, false};
}

PillLayout PillDriver::makeLayout(const DictationHUDStyle& style, PillPose pose, const std::optional<QString>& message,
                                  bool showsCopy) {
  PillLayout layout{style, {}, {}};
  if (message) {
    const double size = style.geometry.messageFontSize;
    if (!m_measured || m_measured->message != *message || !(m_measured->size == size))
      m_measured = Measured{*message, size, measuredMessageWidth(*message, style)};
    layout.textWidths[pose] = m_measured->width;
  }
  layout.copySuppressed = showsCopy ? std::set<PillPose>{PillPose::inserted}
                                    : std::set<PillPose>{PillPose::preview, PillPose::inserted};
  return layout;
}

PillFrame PillDriver::step(const QDateTime& frameTime, const DictationHUDState& state) {
  const PillCommand command = pillCommand(state);
  if (!m_engine)
    m_engine = std::make_unique<PillEngine>(makeLayout(state.style, command.pose, command.message, command.showsCopy),
                                            PillPose::absent, false);
  m_engine->layout = makeLayout(state.style, command.pose, command.message, command.showsCopy);
  m_engine->reduceMotion = pillReducesMotion();

  double dt = 0;
  if (m_last) dt = std::clamp(double(m_last->msecsTo(frameTime)) / 1000.0, 0.0, longestStep);
  m_last = frameTime;

  double still = 1;
  if (!std::isnan(state.level)) still = std::clamp(double(state.level), 0.0, 1.0);

  const bool takeStarts = command.pose == PillPose::listening && (!m_commanded || *m_commanded != command) &&
                          (!m_commanded || m_commanded->pose == PillPose::absent);
  if (takeStarts) {
    m_voice.reset();
    // Each take gets its own trace file.
    if (m_trace) m_trace->flush();
    m_trace.reset();
    if (ScopeTraceLog::wanted()) m_trace.emplace();
  }

  if (state.levelAt == DictationHUDState::stillPicture()) {
    m_engine->stillLevel = still;
    m_engine->voice = ScopeVoice{still, std::nullopt, 0, 0};
  } else {
    m_engine->stillLevel.reset();
    m_voice.ingest(state.voiceFrames);
    m_engine->voice = m_voice.voice(dt);
  }

  if (!m_commanded || *m_commanded != command) {
    m_commanded = command;
    m_engine->set(command.pose, command.pose == PillPose::absent ? m_engine->message() : command.message);
  }
  m_engine->advance(dt);
  const PillFrame frame = m_engine->frame();
  if (m_trace) {
    m_trace->record(frameTime, pillPoseName(m_engine->pose()), frame.scope, dt, m_engine->voice, m_voice);
    if (command.pose == PillPose::absent && m_engine->pose() == PillPose::absent) {
      m_trace->flush();
      m_trace.reset();
    }
  }
  return frame;
}

}  // namespace brevio
