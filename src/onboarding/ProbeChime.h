#pragma once

#include <QByteArray>

namespace brevio {

// The quiet two-note chime (C5 then E5, 0.85 s) the system-audio check plays
// and listens for on the output's monitor, as a 16-bit mono PCM WAVE at
// 44.1 kHz: 75,014 bytes, synthesised afresh on every call.
QByteArray probeChimeWave();

// Plays the chime through the default output at `volume` (0 silent, 1 full)
// and returns at once. A new chime silences the one before. Main thread.
void playProbeChime(float volume);

}  // namespace brevio
