#include "platform/speech/ScriptedParakeetBackend.h"

#include "platform/core/SharedTask.h"
#include "platform/speech/engine/HeldModelFile.h"
#include "platform/speech/parakeet/NativeParakeetBackend.h"

namespace brevio {

namespace {

class ScriptedModelSet final : public ParakeetModelSet {};

QCoro::Task<void> play(ScriptedRecognizer::Outcome outcome) {
  if (outcome.hang) {
    CancellationSource never;
    while (true) co_await Clock::shared().sleep(Milliseconds(3600 * 1000), never.token());
  }
  if (outcome.delay.count() > 0) co_await Clock::shared().sleep(outcome.delay);
  if (outcome.error) throw RecognizerError(outcome.error->toStdString());
}

}  // namespace

class ScriptedParakeetTranscriber final : public ParakeetTranscriber {
 public:
  explicit ScriptedParakeetTranscriber(ScriptedParakeetBackend* owner) : m_owner(owner) {}

  QCoro::Task<ParakeetResult> transcribe(QVector<float> samples, std::optional<QString> language,
                                         CancellationToken stop = {}) override {
    Q_UNUSED(language);
    ScriptedParakeetBackend* owner = m_owner;
    owner->transcriptions.push_back(samples.size());
    ++owner->running;
    owner->mostRunning = std::max(owner->mostRunning, owner->running);
    const std::shared_ptr<ScriptedRecognizer::Outcome> outcome = owner->take(owner->m_transcriptions);
    try {
      if (outcome) {
        QCoro::Task<void> played = play(*outcome);
        co_await std::move(played);
      }
    } catch (...) {
      --owner->running;
      throw;
    }
    --owner->running;
    if (stop.isCancelled()) throw RecognizerError("The Parakeet transcription was stopped.");
    if (owner->transcribeHandler) co_return owner->transcribeHandler(samples);
    co_return ParakeetResult{};
  }

 private:
  ScriptedParakeetBackend* m_owner;
};

class ScriptedParakeetStreamer final : public ParakeetStreamer {
 public:
  ScriptedParakeetStreamer(ScriptedParakeetBackend* owner, std::optional<ScriptedParakeetBackend::StreamScript> script)
      : m_owner(owner), m_script(std::move(script)) {}
  ~ScriptedParakeetStreamer() override { m_stop.cancel(); }

  void setOnUpdate(std::function<void(const ParakeetStreamUpdate&)> onUpdate) override {
    m_state->onUpdate = std::move(onUpdate);
  }

  QCoro::Task<void> start() override {
    if (m_script && m_script->startError) throw RecognizerError(m_script->startError->toStdString());
    if (m_script) {
      const QVector<ScriptedParakeetBackend::StreamStep> steps = m_script->steps;
      const std::shared_ptr<State> state = m_state;
      const CancellationToken token = m_stop.token();
      SharedTask<Unit>::start([steps, state, token](CancellationToken) { return deliver(steps, state, token); });
    }
    co_return;
  }

  void streamAudio(QVector<float> samples) override { m_owner->streamedChunks.push_back(samples.size()); }

  QCoro::Task<void> finish() override {
    ++m_owner->streamersFinished;
    if (m_script && m_script->finishError) throw RecognizerError(m_script->finishError->toStdString());
    co_return;
  }

  void cancel() override {
    if (m_stop.isCancelled()) return;
    ++m_owner->streamersCancelled;
    m_stop.cancel();
  }

  QString confirmedText() const override { return m_state->confirmed; }
  QString volatileText() const override { return m_state->volatileText; }

 private:
  struct State {
    std::function<void(const ParakeetStreamUpdate&)> onUpdate;
    QString confirmed;
    QString volatileText;
  };

  static QCoro::Task<Unit> deliver(QVector<ScriptedParakeetBackend::StreamStep> steps, std::shared_ptr<State> state,
                                   CancellationToken token) {
    Milliseconds elapsed(0);
    for (const auto& step : steps) {
      if (step.at > elapsed && !co_await Clock::shared().sleep(step.at - elapsed, token)) co_return Unit{};
      elapsed = std::max(elapsed, step.at);
      if (token.isCancelled()) co_return Unit{};
      state->confirmed = step.confirmedText;
      state->volatileText = step.volatileText;
      if (state->onUpdate) state->onUpdate(step.update);
    }
    co_return Unit{};
  }

  ScriptedParakeetBackend* m_owner;
  std::optional<ScriptedParakeetBackend::StreamScript> m_script;
  std::shared_ptr<State> m_state = std::make_shared<State>();
  CancellationSource m_stop;
};

QCoro::Task<std::shared_ptr<ParakeetModelSet>> ScriptedParakeetBackend::loadModels(QString folder, QString archiveSha256) {
  // The archive's bytes are checked as the engine's load checks them.
  if (const QString archive = parakeet::archiveIn(folder); !archiveSha256.isEmpty() && !archive.isEmpty()) {
    try {
      const engine::HeldModelFile held(archive, archiveSha256.toStdString());
    } catch (const engine::ModelFileError& error) {
      throw RecognizerError(error.what());
    }
  }
  loadedFolders << folder;
  if (const auto outcome = take(m_loads)) {
    QCoro::Task<void> played = play(*outcome);
    co_await std::move(played);
  }
  co_return std::make_shared<ScriptedModelSet>();
}

QCoro::Task<std::shared_ptr<ParakeetTranscriber>> ScriptedParakeetBackend::makeTranscriber(
    std::shared_ptr<ParakeetModelSet> models) {
  Q_UNUSED(models);
  co_return std::make_shared<ScriptedParakeetTranscriber>(this);
}

std::unique_ptr<ParakeetStreamer> ScriptedParakeetBackend::makeStreamer(std::shared_ptr<ParakeetModelSet> models,
                                                                        ParakeetStreamConfig config) {
  Q_UNUSED(models);
  streamConfigs.push_back(config);
  std::optional<StreamScript> script;
  if (!m_streams.empty()) {
    script = std::move(m_streams.front());
    m_streams.pop_front();
  }
  return std::make_unique<ScriptedParakeetStreamer>(this, std::move(script));
}

void ScriptedParakeetBackend::queueLoad(Outcome outcome) { m_loads.push_back(outcome); }
void ScriptedParakeetBackend::queueTranscription(Outcome outcome) { m_transcriptions.push_back(outcome); }
void ScriptedParakeetBackend::queueStream(StreamScript script) { m_streams.push_back(std::move(script)); }

std::shared_ptr<ScriptedParakeetBackend::Outcome> ScriptedParakeetBackend::take(std::deque<Outcome>& queue) {
  if (queue.empty()) return nullptr;
  auto outcome = std::make_shared<Outcome>(queue.front());
  queue.pop_front();
  return outcome;
}

}  // namespace brevio
