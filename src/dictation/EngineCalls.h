#pragma once

#include "dictation/engines/DictationEngine.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace brevio {

// The controller's calls into the engine, as plain coroutines that never
// throw: each turns the engine's errors into a result.
struct EngineStart {
  enum class Outcome { started, notReady, staleSession, failed };
  Outcome outcome = Outcome::failed;
  QString failure;  // the error's sentence, for `failed`
};
struct EngineStop {
  bool failed = false;
  QString text;  // the final text, or the error's sentence
};

// Readiness first; then the session with the handler.
QCoro::Task<EngineStart> startEngineSession(std::shared_ptr<DictationEngine> engine,
                                            DictationEngine::UpdateHandler onUpdate);
QCoro::Task<EngineStop> finishEngineSession(std::shared_ptr<DictationEngine> engine);
QCoro::Task<bool> cancelEngineSession(std::shared_ptr<DictationEngine> engine);
// Prepares the engine while it still exists.
QCoro::Task<void> prepareEngine(std::weak_ptr<DictationEngine> engine);

}  // namespace brevio
