#pragma once

#include "audio/MicVoiceRing.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace brevio {

// The running state of a take as the engine sees it: the whole snapshot, not
// a difference. Sent after each microphone reading (level and frames), when
// the preview text changes (no frames), on a fault (level 0, `fault` set) and
// once when the take's retained audio reached its cap (`limitReached`).
struct DictationUpdate {
  QString finalized;   // committed text; the Whisper engine leaves it empty
  QString volatileText;  // tentative preview of the take
  float level = 0;
  std::vector<VoiceFrame> frames;
  std::optional<QString> fault;
  bool limitReached = false;

  // The take's running text: finalized immediately followed by the preview.
  QString partialText() const { return finalized + volatileText; }
};

// The one error every dictation engine throws. `what()` and `description()`
// give the sentence the user may see.
class DictationEngineError : public std::exception {
 public:
  enum class Kind { Unavailable, SessionFailed, MicrophoneDenied, SessionAlreadyRunning, NoSessionRunning };

  static DictationEngineError unavailable(const QString& reason) { return {Kind::Unavailable, reason}; }
  static DictationEngineError sessionFailed(const QString& reason) { return {Kind::SessionFailed, reason}; }
  static DictationEngineError microphoneDenied() { return {Kind::MicrophoneDenied, {}}; }
  static DictationEngineError sessionAlreadyRunning() { return {Kind::SessionAlreadyRunning, {}}; }
  static DictationEngineError noSessionRunning() { return {Kind::NoSessionRunning, {}}; }

  Kind kind() const { return m_kind; }
  // The short lower-case phrase of `unavailable` and `sessionFailed`.
  QString reason() const { return m_reason; }
  QString description() const;
  const char* what() const noexcept override { return m_what.c_str(); }

 private:
  DictationEngineError(Kind kind, QString reason);
  Kind m_kind;
  QString m_reason;
  std::string m_what;
};

// The engine's timing of its part of one take, in seconds of system uptime.
struct DictationTakePhases {
  double recordingStopped = 0;
  double audioReady = 0;
  std::optional<double> languagePassEnded;
  double recognitionEnded = 0;
  bool operator==(const DictationTakePhases&) const = default;
};

// How the last take was decoded: on a pipeline other than the warm one
// (`cold`), and on which compute configuration ("gpu" or "ane").
struct DictationTakeProfile {
  bool cold = false;
  QString compute;
  bool operator==(const DictationTakeProfile&) const = default;
};

// Seconds of system uptime on the shared clock: the clock of every dictation
// time stamp (the virtual clock in tests).
double dictationUptime();

}  // namespace brevio
