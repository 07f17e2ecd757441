#pragma once

#include "platform/core/SharedTask.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace brevio {

// A take the router keeps until the Whisper model can transcribe it: its
// recording waits in "dictation-parked" and `delivery` opens once Whisper
// transcribed it or gave up.
struct ParkedTake {
  enum class Reason { WhisperCold, WhisperMissing, WhisperLong };

  struct Delivered {
    QString text;
  };
  struct Failed {
    std::optional<QString> keptFile;  // the recording kept for a retry, in "dictation-unrecovered"
  };
  using Outcome = std::variant<Delivered, Failed>;

  Reason reason = Reason::WhisperCold;
  AsyncGate<Outcome> delivery;
  std::optional<QString> parkedFile;  // name inside "dictation-parked"
  // Starts the transcription again from a kept recording; none when it cannot.
  std::function<QCoro::Task<std::shared_ptr<ParkedTake>>(std::optional<QString> keptFile)> retry;
};

// "whisper_cold", "whisper_missing" or "whisper_long".
QString parkedReasonName(ParkedTake::Reason reason);

}  // namespace brevio
