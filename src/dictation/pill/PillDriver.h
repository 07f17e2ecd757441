#pragma once

#include "dictation/pill/DictationHUDState.h"
#include "dictation/pill/PillEngine.h"
#include "dictation/pill/ScopeTraceLog.h"
#include "dictation/pill/ScopeVoiceTracker.h"

#include <QDateTime>

#include <memory>
#include <optional>

namespace brevio {

// What the pill is told to show.
struct PillCommand {
  PillPose pose = PillPose::absent;
  std::optional<QString> message;
  bool showsCopy = false;
  bool operator==(const PillCommand&) const = default;
};

// The presentation rule: the pill state's command, from nothing else.
PillCommand pillCommand(const DictationHUDState& state);
// The command of the state's phase as if it were on screen.
PillCommand pillPhaseCommand(const DictationHUDState& state);

// Turns the pill state into motion, once per drawn frame: commands the
// engine when the command changes, feeds it the voice and moves it on.
class PillDriver {
 public:
  PillFrame step(const QDateTime& frameTime, const DictationHUDState& state);
  PillLayout makeLayout(const DictationHUDStyle& style, PillPose pose, const std::optional<QString>& message,
                        bool showsCopy);

  const PillEngine* engine() const { return m_engine.get(); }
  PillEngine* engine() { return m_engine.get(); }
  double reportedWidth = 0;
  // The scope trace of the take shown now, while the user default
  // "ScopeTrace" asks for one.
  const std::optional<ScopeTraceLog>& trace() const { return m_trace; }

 private:
  struct Measured {
    QString message;
    double size = 0;
    double width = 0;
  };

  std::unique_ptr<PillEngine> m_engine;
  std::optional<QDateTime> m_last;
  std::optional<PillCommand> m_commanded;
  ScopeVoiceTracker m_voice;
  std::optional<Measured> m_measured;
  std::optional<ScopeTraceLog> m_trace;
};

// The system's reduce-motion setting as the pill reads it every frame.
bool pillReducesMotion();

}  // namespace brevio
