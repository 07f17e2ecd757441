#pragma once

#include <QString>

#include <optional>

namespace brevio {

// Why a take held nothing to decode.
enum class SilentTakeReason { Tapped, Dead, Late, Quiet };

// The reason from the take's audio seconds and the seconds the key was held
// (unknown for a hands-free take): audio of half a second or more is `quiet`;
// otherwise a hold under half a second is `tapped`; otherwise some audio is
// `late` and none at all `dead`.
SilentTakeReason silentTakeReason(double audioSeconds, std::optional<double> heldSeconds);

// A dictation take judged silent and not decoded, as the engine reports it.
struct SilentDictationTake {
  bool kept = false;     // its audio was kept as a lost-dictation file
  QString inputKind;     // the input route: "builtin", "bluetooth", "usb", …
  double seconds = 0;    // how long the key was held (the audio seconds when unknown)
  SilentTakeReason reason = SilentTakeReason::Quiet;
  double audioSeconds = 0;
  bool operator==(const SilentDictationTake&) const = default;
};

// "tapped", "dead", "late" or "quiet".
QString silentTakeReasonName(SilentTakeReason reason);
// The reason of an exact raw value; none for anything else ("Quiet" too).
std::optional<SilentTakeReason> silentTakeReasonFromName(const QString& name);

namespace Analytics {
// kept|dropped / input kind / length bucket / reason.
QString dictationSilentLabel(const SilentDictationTake& take);
// Records "dictation_silent" with that label.
void trackDictationSilent(const SilentDictationTake& take);
}  // namespace Analytics

}  // namespace brevio
