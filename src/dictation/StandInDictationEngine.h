#pragma once

#include "dictation/engines/DictationEngine.h"
#include "platform/core/SharedTask.h"
#include "platform/speech/Recognizer.h"

#include <QMutex>

#include <memory>
#include <vector>

namespace brevio {

class MicEngine;
class SampleConverter;

// A dictation engine over the meeting side's recognizer: the microphone
// through the sound server, then one transcription of the whole take with
// the installed Whisper model, or the offline stand-in recognizer. It keeps
// takes working end to end until the dictation engine with its warm
// microphone and routing serves them. Runs its session on the main thread;
// the microphone's thread only appends samples.
class StandInDictationEngine final : public DictationEngine {
 public:
  StandInDictationEngine();
  ~StandInDictationEngine() override;

  QString name() const override;
  QCoro::Task<void> prepare() override;
  QCoro::Task<bool> isReady() override;
  QCoro::Task<void> startSession(UpdateHandler onUpdate) override;
  QCoro::Task<QString> finishSession() override;
  QCoro::Task<void> cancelSession() override;
  QCoro::Task<DictationTakeReport> lastTake() override;

 private:
  struct Capture;
  void stopMicrophone();

  QString m_variant;
  // Shared with the load, which may end after the engine was dropped.
  std::shared_ptr<PipelineHandle> m_pipeline = std::make_shared<PipelineHandle>();
  std::optional<SharedTask<Unit>> m_loading;
  std::shared_ptr<MicEngine> m_mic;
  std::shared_ptr<Capture> m_capture;
  bool m_running = false;
  double m_startedAt = 0;
  DictationTakeReport m_report;
};

}  // namespace brevio
