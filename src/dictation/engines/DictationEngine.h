#pragma once

#include "dictation/DictationEngineRecords.h"
#include "dictation/SilentDictationTake.h"
#include "dictation/engines/DictationRouteSummary.h"
#include "dictation/engines/ParkedTake.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

// What the engine tells about its last finished take. The controller reads
// it once after `finishSession()` returned.
struct DictationTakeReport {
  std::optional<DictationTakeProfile> lastTakeProfile;
  std::optional<DictationTakePhases> lastTakePhases;
  // Replaced only when a final pass sets it again: a silent take keeps the
  // language of the take before it.
  std::optional<QString> lastLanguage;
  // File name inside "dictation-unrecovered" of the kept audio of a lost take.
  std::optional<QString> lastUnrecoveredAudioFile;
  // The input named in the message of a take whose input delivered nothing.
  std::optional<QString> lastSilentInputName;
  std::optional<SilentDictationTake> lastSilentTake;
  // Present when the take waits for the Whisper model; its text is then
  // delivered later and the finish returned the empty string.
  std::shared_ptr<ParkedTake> parkedTake;
  // A notice about an input fallback, shown after the take.
  std::optional<QString> inputFallbackNotice;
  // How the recognizer routed the take; none without a recognizer.
  std::optional<DictationRouteSummary> routeSummary;
  // Whether the live preview of the take may be kept when its finish fails;
  // true without a recognizer.
  bool liveTrusted = true;
};

// The dictation speech engine as the dictation controller drives it, one
// push-to-talk take at a time. The engine is a serialised object: every call
// runs on its own strand and may interleave others at its waits, so every
// call is awaited. Calling order: `prepare()` when the engine is built or
// armed; `isReady()` before every take; `startSession()`; updates arrive
// while the take runs; then `finishSession()` or `cancelSession()`; after a
// finish, `lastTake()`.
class DictationEngine {
 public:
  // Called on the engine's own thread, only while its session runs and only
  // for the current session: copy the update and hop to your own thread.
  using UpdateHandler = std::function<void(const DictationUpdate&)>;

  virtual ~DictationEngine() = default;

  // A description for the log ("whisper (large-v3-turbo, …)").
  virtual QString name() const = 0;

  // Warm-up without a take: loads and primes the models. Never throws; an
  // engine whose warm-up failed simply stays not ready.
  virtual QCoro::Task<void> prepare() = 0;
  // Whether a take may start now without loading anything.
  virtual QCoro::Task<bool> isReady() = 0;
  // Whether a take that starts before the engine is ready still records: its
  // audio is then kept and decoded once the model is there (the finish hands
  // it back as a parked take).
  virtual bool keepsEarlyTakes() const { return false; }

  // Opens a take; throws DictationEngineError (`sessionAlreadyRunning` while
  // a session runs or starts, `unavailable`, `microphoneDenied`,
  // `sessionFailed` when cancelled while starting).
  virtual QCoro::Task<void> startSession(UpdateHandler onUpdate) = 0;
  // Ends the take and returns its final text: empty when nothing was
  // understood or the take was parked. Throws DictationEngineError
  // (`noSessionRunning`, `sessionFailed` when a newer take took over).
  virtual QCoro::Task<QString> finishSession() = 0;
  // Drops the running take and stops its microphone; safe when none runs.
  virtual QCoro::Task<void> cancelSession() = 0;

  // Writes the audio of the take being finished to "dictation-parked" and
  // returns the file's name there: its finish runs past its deadline, and
  // the recording must outlive a finish that never ends well.
  virtual std::optional<QString> keepFinishingAudio() { return std::nullopt; }

  // The records of the last finished take.
  virtual QCoro::Task<DictationTakeReport> lastTake() = 0;
};

}  // namespace brevio
