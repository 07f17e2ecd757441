#pragma once

#include "dictation/TakeAudioMeasure.h"

#include <QString>
#include <QVector>

namespace brevio {

// The measure of a take's 16 kHz samples.
TakeAudioMeasure measureTake(const QVector<float>& samples);
// "rms %.4f, peak %.4f, voiced %.1fs of %.1fs".
QString takeAudioLevels(const TakeAudioMeasure& measure);
// Voiced, but below -48 dBFS.
bool isNearFloor(const TakeAudioMeasure& measure);

// One of the phrases Whisper is known to make of near-silence ("Thank you.",
// "Thanks for watching!"), whatever the case, punctuation and blanks.
bool isKnownSilencePhrase(const QString& text);

// A first final pass that came back short for the speech in the take: at
// least 2 s of voice making up a tenth of the take, and the text empty, a
// window still missing, or fewer than 3 characters per voiced second.
bool needsSecondFinalPass(const QString& text, const TakeAudioMeasure& audio, int missingWindows);

}  // namespace brevio
