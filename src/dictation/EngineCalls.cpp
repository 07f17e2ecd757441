#include "dictation/EngineCalls.h"

namespace brevio {

QCoro::Task<EngineStart> startEngineSession(std::shared_ptr<DictationEngine> engine,
                                            DictationEngine::UpdateHandler onUpdate) {
  const bool ready = co_await engine->isReady();
  if (!ready && !engine->keepsEarlyTakes()) co_return EngineStart{EngineStart::Outcome::notReady, {}};
  try {
    co_await engine->startSession(std::move(onUpdate));
    co_return EngineStart{EngineStart::Outcome::started, {}};
  } catch (const DictationEngineError& error) {
    if (error.kind() == DictationEngineError::Kind::SessionAlreadyRunning)
      co_return EngineStart{EngineStart::Outcome::staleSession, {}};
    co_return EngineStart{EngineStart::Outcome::failed, error.description()};
  } catch (const std::exception& error) {
    co_return EngineStart{EngineStart::Outcome::failed, QString::fromUtf8(error.what())};
  }
}

QCoro::Task<EngineStop> finishEngineSession(std::shared_ptr<DictationEngine> engine) {
  try {
    QString text = co_await engine->finishSession();
    co_return EngineStop{false, text};
  } catch (const DictationEngineError& error) {
    co_return EngineStop{true, error.description()};
  } catch (const std::exception& error) {
    co_return EngineStop{true, QString::fromUtf8(error.what())};
  }
}

QCoro::Task<bool> cancelEngineSession(std::shared_ptr<DictationEngine> engine) {
  co_await engine->cancelSession();
  co_return true;
}

QCoro::Task<void> prepareEngine(std::weak_ptr<DictationEngine> engine) {
  if (std::shared_ptr<DictationEngine> strong = engine.lock()) co_await strong->prepare();
}

}  // namespace brevio
