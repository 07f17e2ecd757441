#pragma once

#include "dictation/engines/DictationEngine.h"
#include "dictation/engines/VoicePauses.h"
#include "platform/core/Cancellation.h"

#include <QString>
#include <QVector>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace brevio {

// A per-take recognizer the dictation engine may hand every take to instead
// of its own Whisper pipeline (the router, or Parakeet alone). Lives on the
// main thread.
class DictationRecognizer {
 public:
  virtual ~DictationRecognizer() = default;

  virtual bool isInstalled() = 0;
  // Sees to a missing model; returns at once.
  virtual void requestInstall() = 0;
  // Loads and primes the model once; throws when it cannot.
  virtual QCoro::Task<void> prepare() = 0;
  virtual QCoro::Task<void> beginTake() = 0;
  // The take so far, while the key is held (the router reads its language
  // windows in the background); nothing by default.
  virtual QCoro::Task<void> noteHold(QVector<float> samples) {
    Q_UNUSED(samples);
    co_return;
  }
  // The live preview's text of the latest window; throws when it cannot run
  // or when `stop` ends it first (a key-up stops the preview it would wait for).
  virtual QCoro::Task<QString> transcribePreview(QVector<float> samples, CancellationToken stop = {}) = 0;
  // The whole take so far, once its voice paused: decoded as its final text
  // would be, so that a key-up before any more voice finds that text made;
  // returns it for the preview, or throws when `stop` ends the wait (the
  // decode itself goes on for the key-up). By default the preview's decode.
  virtual QCoro::Task<QString> transcribeAtPause(QVector<float> samples, CancellationToken stop = {}) {
    return transcribePreview(std::move(samples), std::move(stop));
  }
  // The take's voice came again after the quiet `quiet` (samples of the take),
  // so what was made at that pause no longer holds every word; nothing by
  // default.
  virtual void voiceResumed(const VoiceQuiet& quiet) { Q_UNUSED(quiet); }
  // Decodes 16 kHz samples; throws when the decode cannot run.
  virtual QCoro::Task<QString> transcribe(QVector<float> samples, std::optional<double> seconds) = 0;
  // The take it parked during the last transcription, forgotten as it is handed over.
  virtual std::shared_ptr<ParkedTake> takeParked() = 0;

  virtual std::optional<DictationRouteSummary> routeSummary() const = 0;
  virtual std::optional<QString> lastLanguage() const = 0;
  virtual std::optional<DictationTakeProfile> lastTakeProfile() const = 0;
  virtual bool liveTrusted() const = 0;
};

}  // namespace brevio
