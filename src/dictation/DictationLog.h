#pragma once

#include "dictation/DictationEngineRecords.h"
#include "dictation/TakeAudioMeasure.h"
#include "platform/core/Log.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <variant>

namespace brevio {

// The "Dictation" category of every dictation component.
BREVIO_DECLARE_LOG_CATEGORY(lcDictation)

// Writes "dictation: <message>" at the default level; any thread.
void dictationLog(const QString& message);

// The dictation events that are logged as text.
namespace DictationDiagnostic {
struct FinalTextEmpty { long rawCount = 0; };
struct DegenerateTextDropped { QString text; long rawCount = 0; };
struct NoSegments { long resultCount = 0; };
struct EmptyAfterTokenCleaning { long rawCount = 0; };
struct EmptyWindows { long windowCount = 0; };
struct SecondPass { long characterCount = 0; };
struct DroppedByCleanup { long rawCount = 0; };
struct MostlySilentAudio { TakeAudioMeasure measure; };
struct FinalAudio { TakeAudioMeasure measure; };
struct LanguageOutsideCandidates { QString detected; double p = 0; QStringList candidates; QString used; };
struct KeptDebugAudio { QString fileName; };
struct KeptLostAudio { QString fileName; };
struct SpeechWithoutText { double from = 0; double to = 0; };
struct DegenerateAudio { TakeAudioMeasure measure; };
struct RetainedAudioCapReached {};
}  // namespace DictationDiagnostic

using DictationDiagnosticEvent =
    std::variant<DictationDiagnostic::FinalTextEmpty, DictationDiagnostic::DegenerateTextDropped,
                 DictationDiagnostic::NoSegments, DictationDiagnostic::EmptyAfterTokenCleaning,
                 DictationDiagnostic::EmptyWindows, DictationDiagnostic::SecondPass,
                 DictationDiagnostic::DroppedByCleanup, DictationDiagnostic::MostlySilentAudio,
                 DictationDiagnostic::FinalAudio, DictationDiagnostic::LanguageOutsideCandidates,
                 DictationDiagnostic::KeptDebugAudio, DictationDiagnostic::KeptLostAudio,
                 DictationDiagnostic::SpeechWithoutText, DictationDiagnostic::DegenerateAudio,
                 DictationDiagnostic::RetainedAudioCapReached>;

QString dictationDiagnosticText(const DictationDiagnosticEvent& diagnostic);
inline void dictationLog(const DictationDiagnosticEvent& diagnostic) { dictationLog(dictationDiagnosticText(diagnostic)); }

// The controller's own stamps of an inserted take, in seconds of uptime.
struct TakeStamps {
  double ended = 0;      // the key release (or other end of the take)
  double finishing = 0;  // finishing began on the main thread
  double textReady = 0;  // the cleaned text went to insertion
  double inserted = 0;   // the paste was posted
  double spoken = 0;     // seconds from the session's start to finishing
};

// "take phases ms queue=… stop=… audio=… lang=… decode=… text=… insert=…
// sum=… total=… langpass=yes|no spoken=…"
QString takePhaseLine(const DictationTakePhases& phases, const TakeStamps& stamps);

}  // namespace brevio
