#pragma once

// Sounds that are no speech, made the same on every run, for the recognition
// tests and the benchmarks that read the same cases: noise of several
// colours, mains hum, chords, clicks, breathing and a room's babble. 16 kHz
// mono; the ones made by a program (sox, espeak-ng) are nothing when it is
// missing.
#include <QVector>

#include <optional>

namespace brevio::test {

// 20 s, the length of most of these sounds.
inline constexpr qsizetype kNoiseSamples = 20 * 16000;

QVector<float> whiteNoise(qsizetype count, float rms, unsigned seed);

// The rumble of traffic or a ventilation duct.
QVector<float> brownNoise(qsizetype count, float rms);

// 20 s of the recorded-speech helpers' pink noise, at the given loudness.
std::optional<QVector<float>> soxPinkNoise(float rms);

// 20 s of pink noise as a capture starved on a busy machine hands it on.
std::optional<QVector<float>> pinkNoiseWithDropOuts(unsigned seed);

// Mains hum with its first harmonics.
QVector<float> hum(qsizetype count, double hertz, float level);

// 20 s of piano-like chords, a new one every two seconds.
QVector<float> chords();

// 40 s of music without a voice: the chords, with a plucked melody over
// them, a note every 0.4 s.
QVector<float> chordsAndMelody();

// 20 s of a pen tapped on the desk, a mouse clicked.
QVector<float> clicks();

// 20 s of breathing close to the microphone.
QVector<float> breathing();

// Breaths taken between sentences, close to the microphone.
QVector<float> breathBursts(double seconds);

// 20 s of a room of people talking at once, no one clearly.
std::optional<QVector<float>> babble();

}  // namespace brevio::test
