#pragma once

#include "platform/speech/ParakeetBackend.h"
#include "platform/speech/ScriptedRecognizer.h"

#include <QStringList>

#include <deque>

namespace brevio {

// A Parakeet backend that plays what a test scripted: model loads,
// transcriptions and streaming runs, each with delays, failures or hangs on
// the shared clock. It records every call. A load given a digest checks the
// folder's archive against it, as the engine does. Main thread only.
class ScriptedParakeetBackend final : public ParakeetBackend {
 public:
  using Outcome = ScriptedRecognizer::Outcome;

  struct StreamStep {
    Milliseconds at{0};  // after the start
    ParakeetStreamUpdate update;
    QString confirmedText;  // the manager's texts once this update is out
    QString volatileText;
  };
  struct StreamScript {
    std::optional<QString> startError;
    std::optional<QString> finishError;
    QVector<StreamStep> steps;
  };

  using TranscribeHandler = std::function<ParakeetResult(const QVector<float>& samples)>;

  QCoro::Task<std::shared_ptr<ParakeetModelSet>> loadModels(QString folder, QString archiveSha256) override;
  QCoro::Task<std::shared_ptr<ParakeetTranscriber>> makeTranscriber(std::shared_ptr<ParakeetModelSet> models) override;
  std::unique_ptr<ParakeetStreamer> makeStreamer(std::shared_ptr<ParakeetModelSet> models,
                                                 ParakeetStreamConfig config) override;

  void queueLoad(Outcome outcome);
  void queueTranscription(Outcome outcome);
  void queueStream(StreamScript script);

  TranscribeHandler transcribeHandler;  // default: an empty result

  QStringList loadedFolders;
  QVector<qsizetype> transcriptions;  // sample counts, in the order decodes began
  int running = 0;                    // decodes running now
  int mostRunning = 0;                // the most that ran at once
  QVector<ParakeetStreamConfig> streamConfigs;
  QVector<qsizetype> streamedChunks;  // sample counts handed to streamers
  int streamersFinished = 0;
  int streamersCancelled = 0;

 private:
  friend class ScriptedParakeetTranscriber;
  friend class ScriptedParakeetStreamer;
  std::shared_ptr<Outcome> take(std::deque<Outcome>& queue);

  std::deque<Outcome> m_loads;
  std::deque<Outcome> m_transcriptions;
  std::deque<StreamScript> m_streams;
};

}  // namespace brevio
