#pragma once

#include "platform/core/Clock.h"
#include "platform/speech/Recognizer.h"

#include <QHash>

#include <deque>

namespace brevio {

// A recognizer that plays what a test scripted: build outcomes, transcription
// results, language answers and streaming states, each with delays, failures
// or hangs on the shared clock (a VirtualClock in tests). It records every
// call so tests can assert on what the engines asked of it. Main thread only.
class ScriptedRecognizer final : public RecognizerBackend {
 public:
  struct Outcome {
    Milliseconds delay{0};
    bool hang = false;  // never completes
    std::optional<QString> error;

    static Outcome ok(Milliseconds after = Milliseconds(0)) { return {after, false, std::nullopt}; }
    static Outcome fail(QString message, Milliseconds after = Milliseconds(0)) { return {after, false, message}; }
    static Outcome hangs() { return {Milliseconds(0), true, std::nullopt}; }
  };

  struct TranscribeCall {
    QString variant;
    QVector<float> samples;
    DecodingOptions options;
  };

  struct StreamScript {
    std::optional<QString> startError;
    // States delivered at the given offsets after the stream started; the
    // recording state is delivered first without being listed.
    QVector<QPair<Milliseconds, StreamingState>> states;
  };

  using TranscribeHandler =
      std::function<QVector<TranscriptionResult>(const QVector<float>& samples, const DecodingOptions& options)>;
  using LanguageHandler = std::function<LanguageDetection(const QVector<float>& samples)>;

  QCoro::Task<PipelineHandle> buildPipeline(PipelineConfig config) override;
  bool hasSecondPlacement() const override { return secondPlacement; }

  // Outcome of the next build of `variant` with the given placement ("gpu"
  // when explicit, "ane" otherwise); unscripted builds succeed at once.
  void queueBuild(const QString& variant, bool explicitPlacement, Outcome outcome);
  // Outcome of the next transcription (any pipeline); unscripted ones succeed at once.
  void queueTranscription(Outcome outcome);
  // Script of the next streaming transcriber made; unscripted ones only record.
  void queueStream(StreamScript script);

  TranscribeHandler transcribeHandler;  // default: one empty result
  LanguageHandler languageHandler;      // default: no languages
  std::optional<QString> languageError;
  bool withTokenizer = true;
  bool secondPlacement = true;  // plays a recognizer with two compute placements
  double progress = 0;  // what every pipeline reports as its completed fraction

  QVector<PipelineConfig> builds;
  QVector<TranscribeCall> transcriptions;
  QVector<qsizetype> languageDetections;  // sample counts asked about
  QVector<StreamingParameters> streamParameters;  // of each streaming transcriber made
  int streamersStarted = 0;
  int streamersStopped = 0;
  int streamersRunning = 0;

  int buildCount(const QString& variant) const;

 private:
  friend class ScriptedPipeline;
  friend class ScriptedStreamer;
  static QCoro::Task<void> play(const Outcome& outcome);
  std::shared_ptr<Outcome> takeTranscriptionOutcome();
  std::shared_ptr<StreamScript> takeStreamScript();

  QHash<QString, std::deque<Outcome>> m_buildOutcomes;
  std::deque<Outcome> m_transcriptionOutcomes;
  std::deque<StreamScript> m_streamScripts;
};

}  // namespace brevio
