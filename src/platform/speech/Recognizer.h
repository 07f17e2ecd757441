#pragma once

#include "platform/core/Cancellation.h"

#include <QPair>
#include <QString>
#include <QVector>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace brevio {

// The on-device speech recognizer as the speech engines see it: pipelines
// built from a configuration, batch and streaming transcription with
// decoding options, language detection and a tokenizer. Backends: a scripted
// one for tests and one on pocketsphinx.

struct RecognizedWord {
  QString word;
  double start = 0;  // seconds from the start of the transcribed samples
  double end = 0;
  float probability = 0;
};

struct RecognizedSegment {
  int id = 0;
  QString text;  // raw recognizer text; may hold special tokens
  double start = 0;
  double end = 0;
  QVector<int> tokens;
  QVector<RecognizedWord> words;  // filled when word timestamps were asked for
  float avgLogprob = 0;
  float compressionRatio = 1;
  float noSpeechProb = 0;
  // Whether the recognizer's own voice measure heard voice in the segment's
  // stretch of audio; unknown for a recognizer that measures none. The
  // model's no-speech guess is no such measure: a voiced window decoded in a
  // language it does not hear reads as silence.
  std::optional<bool> voiceHeard;
};

struct TranscriptionTimings {
  double inputAudioSeconds = 0;
  double fullPipelineSeconds = 0;
};

struct TranscriptionResult {
  QString text;
  QVector<RecognizedSegment> segments;
  QString language;
  TranscriptionTimings timings;
  std::optional<float> seekTime;
};

struct LanguageDetection {
  QString language;
  // Language code to log-probability, in the backend's iteration order.
  QVector<QPair<QString, float>> logProbabilities;
  // How sure the backend is that the audio holds no speech (0 to 1), when it
  // can tell.
  std::optional<float> noSpeechProbability;
};

enum class ChunkingStrategy { None, VoiceActivity };

struct DecodingOptions {
  bool translate = false;
  std::optional<QString> language;
  bool usePrefillPrompt = true;
  bool detectLanguage = false;
  float temperature = 0;
  float temperatureIncrementOnFallback = 0.2f;
  int temperatureFallbackCount = 5;
  int sampleLength = 224;
  int topK = 5;
  bool skipSpecialTokens = false;
  bool withoutTimestamps = false;
  bool wordTimestamps = false;
  std::optional<float> maxInitialTimestamp;
  std::optional<float> windowSeekLimit;
  QVector<float> clipTimestamps;
  float windowClipTime = 1.0f;
  QVector<int> promptTokens;
  // Each window after the first is prompted with the text decoded before it
  // (after the prompt tokens), until a window needs a temperature above 0.5,
  // as the model's toolkit does by default. Off, every window is prompted
  // with the prompt tokens alone.
  bool conditionOnPreviousText = false;
  // With the text before as prompt, a window whose reading shows that prompt
  // at fault (a failed first temperature, a copy of the prompt, a sentence
  // read as a guess) is read again without it, and the prompt starts over
  // after it; a window after a long quiet stretch is read both ways; a window
  // heard in another language than it is decoded in goes without
  // (whisper/PreviousTextPrompt.h).
  bool guardPreviousText = false;
  QVector<int> prefixTokens;
  bool suppressBlank = false;
  QVector<int> suppressTokens;
  std::optional<float> compressionRatioThreshold = 2.4f;
  std::optional<float> logProbThreshold = -1.0f;
  std::optional<float> firstTokenLogProbThreshold = -1.5f;
  std::optional<float> noSpeechThreshold = 0.6f;
  std::optional<int> concurrentWorkerCount;  // absent: the backend's default
  // By voice, Whisper reads a recording stretch by stretch between the
  // pauses its voice measure finds, the stretches' windows decoded together
  // (where the text has timestamps and no window is prompted with the text
  // before it); None reads it in one walk, window after window.
  ChunkingStrategy chunking = ChunkingStrategy::VoiceActivity;
  // Checked between windows (and between a window's fallback attempts): a
  // decode nobody waits for any more ends there with what it has.
  CancellationToken cancelled;
  // When set and no language is pinned, told the language reading of the
  // first window, taken from the very encoder output its text is decoded
  // from, and answered with the language to decode in (none: the backend's
  // own choice). Called once per transcription, on the decoding thread.
  std::function<std::optional<QString>(const LanguageDetection&)> chooseLanguage;
  // Reads the language of up to 30 s of samples (16 kHz mono) on the
  // decoding thread; an empty reading when the decode was cancelled.
  using LanguageReader = std::function<LanguageDetection(const QVector<float>&)>;
  // When set, with no language named and each window free to speak its own
  // (detectLanguage): asked for the language the windows start from, once at
  // most and only when the first window cannot decide its own (too little
  // voice, or a reading that is not sure). A first window that decides its
  // own makes the answer moot, as the windows after it start from it, so a
  // recording that opens on speech is read from its own windows' encodings
  // alone. Called on the decoding thread, with a reader that encodes there.
  std::function<std::optional<QString>(const LanguageReader&)> startLanguage;
};


// A failure of the recognizer; `what()` is a sentence that can be shown.
class RecognizerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A pipeline that could not be built for want of this machine's memory or
// address space: the model's files are not at fault and stay as they are.
class RecognizerResourceError : public RecognizerError {
 public:
  using RecognizerError::RecognizerError;
};

class RecognizerTokenizer {
 public:
  virtual ~RecognizerTokenizer() = default;
  virtual QVector<int> encode(const QString& text) const = 0;
};

// The capture's running sample buffer (16 kHz mono) as a streaming
// transcriber reads it. Reading never ends the capture.
class RecognizerAudioSource {
 public:
  virtual ~RecognizerAudioSource() = default;
  // Total number of samples captured so far.
  virtual qint64 sampleCount() const = 0;
  // Samples [from, to) of the capture, clamped to what exists.
  virtual QVector<float> samples(qint64 from, qint64 to) const = 0;
};

struct StreamingState {
  bool isRecording = false;
  QVector<RecognizedSegment> confirmedSegments;
  QVector<RecognizedSegment> unconfirmedSegments;
  // The capture sample the latest pass has heard up to; 0 before the first.
  qint64 heardUntil = 0;
};

struct StreamingParameters {
  int requiredSegmentsForConfirmation = 2;
  float silenceThreshold = 0.3f;
  int compressionCheckWindow = 60;
  bool useVoiceActivityDetection = true;
  // The capture sample the first pass starts from; none: the capture's end
  // when transcription starts. A live window that follows another starts
  // where that one stopped hearing, so nothing said between them is lost.
  std::optional<qint64> startSample;
};

// Called on the transcriber's own thread each time its state changes.
using StreamingStateCallback = std::function<void(const StreamingState& previous, const StreamingState& current)>;

class StreamingTranscriber {
 public:
  virtual ~StreamingTranscriber() = default;
  // Runs until stop(); throws a RecognizerError when the stream cannot start.
  virtual QCoro::Task<void> startStreamTranscription() = 0;
  virtual void stop() = 0;
};

// What a pipeline is built from. `explicitPlacement` is the "gpu" compute
// kind: components are placed explicitly; otherwise the backend's default.
struct PipelineConfig {
  QString variant;
  QString downloadBase;
  QString modelRepository;
  QString modelFolder;
  QString tokenizerFolder;
  bool explicitPlacement = false;
  bool verbose = true;
  bool load = true;
  bool download = false;
};

// A recording decoded while it is still being made, so that its final
// transcription has less left to do. Lives on the caller's thread; decodes
// on a strand of its own and serves only the recording it was fed.
class HeldTranscription {
 public:
  virtual ~HeldTranscription() = default;
  // Appends the next samples (16 kHz mono) of the recording; returns at once.
  virtual void append(const QVector<float>& samples) = 0;
  // The text of the recording as far as it has been decoded yet.
  virtual QString textSoFar() const = 0;
  // What `transcribe` gives for these samples (the whole recording, as
  // finally prepared), reusing the work already done on the same audio.
  virtual QCoro::Task<QVector<TranscriptionResult>> finish(QVector<float> samples, DecodingOptions options) = 0;
  // Drops the recording and everything decoded of it.
  virtual void cancel() = 0;
};

class RecognizerPipeline {
 public:
  virtual ~RecognizerPipeline() = default;
  virtual QString variant() const = 0;
  // What decodes and on what, in words for the log: the model's name alone
  // says nothing of a stand-in running in its place.
  virtual QString engineDescription() const { return variant(); }
  // Absent when the pipeline has no tokenizer (live transcription then refuses).
  virtual const RecognizerTokenizer* tokenizer() const = 0;
  // Transcribes the samples (16 kHz mono) into results in order; throws
  // RecognizerError. Thread-safe: one pipeline may serve several callers.
  virtual QCoro::Task<QVector<TranscriptionResult>> transcribe(QVector<float> samples, DecodingOptions options) = 0;
  virtual QCoro::Task<LanguageDetection> detectLanguage(QVector<float> samples) = 0;
  // Completed fraction (0 to 1) of the transcription running now.
  virtual double progressFraction() const = 0;
  virtual std::unique_ptr<StreamingTranscriber> makeStreamingTranscriber(
      std::shared_ptr<RecognizerAudioSource> source, DecodingOptions options, StreamingParameters parameters,
      StreamingStateCallback onState) = 0;
  // A transcription fed while the recording is made; absent when the
  // pipeline has nothing to gain from hearing it early.
  virtual std::shared_ptr<HeldTranscription> startHeldTranscription() { return nullptr; }
};

using PipelineHandle = std::shared_ptr<RecognizerPipeline>;

class RecognizerBackend {
 public:
  virtual ~RecognizerBackend() = default;
  // Creates a pipeline and loads its models; throws RecognizerError.
  virtual QCoro::Task<PipelineHandle> buildPipeline(PipelineConfig config) = 0;
  // Whether a pipeline built for the other compute placement runs anywhere
  // else than the first; without one, a second build only holds the model
  // twice in memory.
  virtual bool hasSecondPlacement() const { return false; }
};

}  // namespace brevio
