#include "platform/speech/ScriptedRecognizer.h"

#include <QStringList>

namespace brevio {

namespace {

QString buildKey(const QString& variant, bool explicitPlacement) {
  return variant + (explicitPlacement ? QStringLiteral("|gpu") : QStringLiteral("|ane"));
}

class WordTokenizer final : public RecognizerTokenizer {
 public:
  QVector<int> encode(const QString& text) const override {
    QVector<int> ids;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) ids.push_back(static_cast<int>(word.size()));
    return ids;
  }
};

}  // namespace

class ScriptedStreamer final : public StreamingTranscriber {
 public:
  ScriptedStreamer(ScriptedRecognizer* owner, std::shared_ptr<ScriptedRecognizer::StreamScript> script,
                   StreamingStateCallback onState)
      : m_owner(owner), m_script(std::move(script)), m_onState(std::move(onState)) {}

  QCoro::Task<void> startStreamTranscription() override {
    if (m_script && m_script->startError) throw RecognizerError(m_script->startError->toStdString());
    ScriptedRecognizer* owner = m_owner;
    ++owner->streamersStarted;
    ++owner->streamersRunning;
    CancellationToken token = m_stop.token();
    StreamingState recording;
    recording.isRecording = true;
    deliver(recording);
    Milliseconds elapsed(0);
    if (m_script) {
      for (const auto& [at, state] : m_script->states) {
        if (at > elapsed && !co_await Clock::shared().sleep(at - elapsed, token)) break;
        elapsed = std::max(elapsed, at);
        if (token.isCancelled()) break;
        StreamingState next = state;
        next.isRecording = true;
        deliver(next);
      }
    }
    while (!token.isCancelled()) co_await Clock::shared().sleep(Milliseconds(3600 * 1000), token);
    --owner->streamersRunning;
  }

  void stop() override {
    if (m_stop.isCancelled()) return;
    ++m_owner->streamersStopped;
    m_stop.cancel();
  }

 private:
  void deliver(const StreamingState& next) {
    if (m_onState) m_onState(m_last, next);
    m_last = next;
  }

  ScriptedRecognizer* m_owner;
  std::shared_ptr<ScriptedRecognizer::StreamScript> m_script;
  StreamingStateCallback m_onState;
  CancellationSource m_stop;
  StreamingState m_last;
};

class ScriptedPipeline final : public RecognizerPipeline {
 public:
  ScriptedPipeline(ScriptedRecognizer* owner, QString variant)
      : m_owner(owner),
        m_variant(std::move(variant)),
        m_tokenizer(owner->withTokenizer ? std::make_unique<WordTokenizer>() : nullptr) {}

  QString variant() const override { return m_variant; }
  const RecognizerTokenizer* tokenizer() const override { return m_tokenizer.get(); }

  QCoro::Task<QVector<TranscriptionResult>> transcribe(QVector<float> samples, DecodingOptions options) override {
    ScriptedRecognizer* owner = m_owner;
    // Like the real decoder, the language is read on the decode's own audio
    // and the decode is recorded in the language chosen.
    if (options.chooseLanguage && !owner->languageError) {
      owner->languageDetections.push_back(samples.size());
      const LanguageDetection reading = owner->languageHandler ? owner->languageHandler(samples) : LanguageDetection{};
      if (const std::optional<QString> chosen = options.chooseLanguage(reading)) options.language = chosen;
    }
    // A scripted first window never decides its own language: the language
    // the windows start from is asked whenever the options ask for one, the
    // reader reading as detectLanguage reads, and the decode is recorded in it.
    if (options.startLanguage && !options.language) {
      const DecodingOptions::LanguageReader read = [owner](const QVector<float>& heard) {
        owner->languageDetections.push_back(heard.size());
        if (owner->languageError) throw RecognizerError(owner->languageError->toStdString());
        return owner->languageHandler ? owner->languageHandler(heard) : LanguageDetection{};
      };
      options.language = options.startLanguage(read);
    }
    owner->transcriptions.push_back({m_variant, samples, options});
    if (auto outcome = owner->takeTranscriptionOutcome()) {
      auto played = ScriptedRecognizer::play(*outcome);
      co_await std::move(played);
    }
    if (owner->transcribeHandler) co_return owner->transcribeHandler(samples, options);
    co_return QVector<TranscriptionResult>{TranscriptionResult{}};
  }

  QCoro::Task<LanguageDetection> detectLanguage(QVector<float> samples) override {
    ScriptedRecognizer* owner = m_owner;
    owner->languageDetections.push_back(samples.size());
    if (owner->languageError) throw RecognizerError(owner->languageError->toStdString());
    if (owner->languageHandler) co_return owner->languageHandler(samples);
    co_return LanguageDetection{};
  }

  double progressFraction() const override { return m_owner->progress; }

  std::unique_ptr<StreamingTranscriber> makeStreamingTranscriber(std::shared_ptr<RecognizerAudioSource> source,
                                                                 DecodingOptions options, StreamingParameters parameters,
                                                                 StreamingStateCallback onState) override {
    Q_UNUSED(source);
    Q_UNUSED(options);
    m_owner->streamParameters.push_back(parameters);
    return std::make_unique<ScriptedStreamer>(m_owner, m_owner->takeStreamScript(), std::move(onState));
  }

 private:
  ScriptedRecognizer* m_owner;
  QString m_variant;
  std::unique_ptr<RecognizerTokenizer> m_tokenizer;
};

QCoro::Task<void> ScriptedRecognizer::play(const Outcome& outcome) {
  // Copied out before the first suspension: the caller's outcome may be gone.
  const bool hang = outcome.hang;
  const Milliseconds delay = outcome.delay;
  const std::string error = outcome.error ? outcome.error->toStdString() : std::string();
  const bool fails = outcome.error.has_value();
  if (hang) {
    CancellationSource never;
    while (true) co_await Clock::shared().sleep(Milliseconds(3600 * 1000), never.token());
  }
  if (delay.count() > 0) co_await Clock::shared().sleep(delay);
  if (fails) throw RecognizerError(error);
}

QCoro::Task<PipelineHandle> ScriptedRecognizer::buildPipeline(PipelineConfig config) {
  builds.push_back(config);
  auto& queue = m_buildOutcomes[buildKey(config.variant, config.explicitPlacement)];
  if (!queue.empty()) {
    auto played = play(queue.front());
    queue.pop_front();
    co_await std::move(played);
  }
  co_return std::make_shared<ScriptedPipeline>(this, config.variant);
}

void ScriptedRecognizer::queueBuild(const QString& variant, bool explicitPlacement, Outcome outcome) {
  m_buildOutcomes[buildKey(variant, explicitPlacement)].push_back(outcome);
}

void ScriptedRecognizer::queueTranscription(Outcome outcome) { m_transcriptionOutcomes.push_back(outcome); }

void ScriptedRecognizer::queueStream(StreamScript script) { m_streamScripts.push_back(std::move(script)); }

int ScriptedRecognizer::buildCount(const QString& variant) const {
  int count = 0;
  for (const PipelineConfig& config : builds)
    if (config.variant == variant) ++count;
  return count;
}

std::shared_ptr<ScriptedRecognizer::Outcome> ScriptedRecognizer::takeTranscriptionOutcome() {
  if (m_transcriptionOutcomes.empty()) return nullptr;
  auto outcome = std::make_shared<Outcome>(m_transcriptionOutcomes.front());
  m_transcriptionOutcomes.pop_front();
  return outcome;
}

std::shared_ptr<ScriptedRecognizer::StreamScript> ScriptedRecognizer::takeStreamScript() {
  if (m_streamScripts.empty()) return nullptr;
  auto script = std::make_shared<StreamScript>(std::move(m_streamScripts.front()));
  m_streamScripts.pop_front();
  return script;
}

}  // namespace brevio
