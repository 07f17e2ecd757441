#pragma once

#include <QVector>

namespace brevio {

// The quiet a take gets in front of its first voiced window before Whisper
// reads it: 0.3 s at 16 kHz.
inline constexpr qsizetype kDecodeLeadInSamples = 4800;

// The take with silence put in front so that its first voiced 10 ms window
// (above -50 dBFS) starts at least `kDecodeLeadInSamples` in; a take that
// already has that much quiet, or none voiced, comes back as it is.
//
// A take can open on its first word: the user speaks as the key goes down,
// or the source only starts delivering with the sound. Whisper misreads a
// word that begins at the very first sample ("hello world" as "The Low
// World"); the same take with a moment of quiet before it reads right.
QVector<float> withDecodeLeadIn(const QVector<float>& samples);

}  // namespace brevio
