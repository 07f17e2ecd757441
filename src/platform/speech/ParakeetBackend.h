#pragma once

#include "platform/core/Cancellation.h"

#include <QString>
#include <QVector>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

// The on-device Parakeet recognizer as the Parakeet engine sees it: a model
// set loaded from a folder, a transcription manager that decodes a whole
// buffer with token timings, a sliding-window streaming manager, and the word
// merger. The launch registers our own engine (parakeet/NativeParakeetBackend);
// tests register the scripted one, or none to see Parakeet unavailable.

// One decoded token with its time span (seconds within the decoded audio).
struct ParakeetTokenTiming {
  QString token;  // its share of the decoded text in sentence-piece form: "▁" for a blank
  int tokenId = 0;
  double start = 0;
  double end = 0;
  float confidence = 0;

  bool operator==(const ParakeetTokenTiming&) const = default;
};

// One word as the word merger produced it.
struct ParakeetWord {
  QString word;
  double startTime = 0;
  double endTime = 0;

  bool operator==(const ParakeetWord&) const = default;
};

// What the transcription manager returns for one buffer.
struct ParakeetResult {
  QString text;
  double duration = 0;  // seconds of audio decoded
  std::optional<QVector<ParakeetTokenTiming>> tokenTimings;
};

// The loaded networks of one model folder; shared by every manager built on it.
class ParakeetModelSet {
 public:
  virtual ~ParakeetModelSet() = default;
};

// A transcription manager initialised with a model set. Every call starts
// from a fresh decoder state; callers serialise the calls.
class ParakeetTranscriber {
 public:
  virtual ~ParakeetTranscriber() = default;
  // Throws a RecognizerError when the decoder state or the decode fails, or
  // when `stop` is cancelled first (the decode then ends within a layer).
  virtual QCoro::Task<ParakeetResult> transcribe(QVector<float> samples, std::optional<QString> language,
                                                 CancellationToken stop = {}) = 0;
};

// The sliding-window settings of a streaming run (seconds).
struct ParakeetStreamConfig {
  double chunkSeconds = 5.0;
  double hypothesisChunkSeconds = 1.0;
  double leftContextSeconds = 3.0;
  double rightContextSeconds = 2.0;
  double minContextForConfirmation = 10.0;
  double confirmationThreshold = 0.85;
  std::optional<QString> language;
};

// One update of a streaming run: the tokens it contributed, whether it
// confirmed the text so far, and how many earlier tokens it took back.
struct ParakeetStreamUpdate {
  QVector<ParakeetTokenTiming> tokens;
  bool confirmed = false;
  int retractedTokens = 0;
};

// The sliding-window streaming manager of one run.
class ParakeetStreamer {
 public:
  virtual ~ParakeetStreamer() = default;
  // Called for each update, in order, on the streamer's own schedule.
  virtual void setOnUpdate(std::function<void(const ParakeetStreamUpdate&)> onUpdate) = 0;
  // Loads the models and starts; throws a RecognizerError.
  virtual QCoro::Task<void> start() = 0;
  virtual void streamAudio(QVector<float> samples) = 0;
  // Decodes what is left; throws a RecognizerError.
  virtual QCoro::Task<void> finish() = 0;
  virtual void cancel() = 0;
  virtual QString confirmedText() const = 0;
  virtual QString volatileText() const = 0;
};

class ParakeetBackend {
 public:
  virtual ~ParakeetBackend() = default;
  // Loads the model set of a model folder (a `.nemo` archive, or the
  // library layout); throws a RecognizerError. A non-empty `archiveSha256`
  // (lower-case hex) is the digest the folder's weights file (the archive,
  // or `model.safetensors`) must have: the bytes loaded are checked against it.
  virtual QCoro::Task<std::shared_ptr<ParakeetModelSet>> loadModels(QString folder, QString archiveSha256) = 0;
  // A transcription manager over a loaded set; throws a RecognizerError.
  virtual QCoro::Task<std::shared_ptr<ParakeetTranscriber>> makeTranscriber(
      std::shared_ptr<ParakeetModelSet> models) = 0;
  virtual std::unique_ptr<ParakeetStreamer> makeStreamer(std::shared_ptr<ParakeetModelSet> models,
                                                         ParakeetStreamConfig config) = 0;
};

// The registered backend; none unless one was registered.
ParakeetBackend* parakeetBackend();
// Registers a backend (tests; a platform with a runtime); nullptr removes it.
void setParakeetBackend(ParakeetBackend* backend);
// Why Parakeet cannot run here, as a sentence; empty when a backend is registered.
QString parakeetUnavailableReason();

// The word merger: a word is a run of the tokens' text between word
// boundaries ("▁" or a blank), wherever in a token they stand, and spans the
// tokens its characters came from; a mark placed well after the word's
// last letter or digit (a stop the model writes only as the next voice
// starts) has no sound to time and leaves the word's end where it was.
QVector<ParakeetWord> mergeTokenTimings(const QVector<ParakeetTokenTiming>& tokens);

}  // namespace brevio
