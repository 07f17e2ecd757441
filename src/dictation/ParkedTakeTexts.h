#pragma once

#include "platform/core/Clock.h"
#include "speech/whisper/WhisperLargeDownload.h"

#include <QString>

namespace brevio {

// How long the pill waits for a parked take: 10 s plus 0.2 s per second
// spoken, between 20 and 90 s.
Milliseconds parkedWaitBudget(double speechSeconds);
// When the router gives up a parked decode: 4 s plus 0.4 s per second
// spoken, at most 150 s.
Milliseconds parkedDecodeDeadline(double speechSeconds);

// The Whisper download's state in a few words ("Downloading Whisper, 40 %").
QString whisperDownloadStatusText(const WhisperLargeDownload::Status& status);
// The pill's text when a parked take could not be transcribed.
QString parkedFailureMessage(const WhisperLargeDownload::Status& status);

}  // namespace brevio
