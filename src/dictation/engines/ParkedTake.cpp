#include "dictation/engines/ParkedTake.h"

namespace brevio {

QString parkedReasonName(ParkedTake::Reason reason) {
  switch (reason) {
    case ParkedTake::Reason::WhisperCold: return QStringLiteral("whisper_cold");
    case ParkedTake::Reason::WhisperMissing: return QStringLiteral("whisper_missing");
    case ParkedTake::Reason::WhisperLong: return QStringLiteral("whisper_long");
  }
  return {};
}

}  // namespace brevio
