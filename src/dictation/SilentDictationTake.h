#pragma once

#include <QString>

namespace brevio {

// Why a take held no usable speech.
enum class SilentTakeReason { Tapped, Dead, Late, Quiet };

// A dictation take without usable speech, as the session reports it.
struct SilentDictationTake {
  bool kept = false;     // kept rather than dropped
  QString inputKind;     // the input route: "builtin", "bluetooth", "usb", …
  double seconds = 0;    // length of the take
  SilentTakeReason reason = SilentTakeReason::Quiet;
  double audioSeconds = 0;
};

// "tapped", "dead", "late" or "quiet".
QString silentTakeReasonName(SilentTakeReason reason);

namespace Analytics {
// kept|dropped / input kind / length bucket / reason.
QString dictationSilentLabel(const SilentDictationTake& take);
// Records "dictation_silent" with that label.
void trackDictationSilent(const SilentDictationTake& take);
}  // namespace Analytics

}  // namespace brevio
