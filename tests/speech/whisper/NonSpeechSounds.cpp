#include "speech/whisper/NonSpeechSounds.h"

#include "platform/whisper/RecordedSpeech.h"
#include "speech/whisper/SpokenAudio.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace brevio::test {

namespace {

constexpr double kTau = 6.283185307179586;

QVector<float> samplesOf(const std::vector<float>& samples) { return QVector<float>(samples.begin(), samples.end()); }

}  // namespace

QVector<float> whiteNoise(qsizetype count, float rms, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> white(0.0f, rms);
  QVector<float> noise(count);
  for (float& sample : noise) sample = white(random);
  return noise;
}

// The rumble of traffic or a ventilation duct: white noise integrated, with
// a leak so that it stays near zero.
QVector<float> brownNoise(qsizetype count, float rms) {
  QVector<float> noise = whiteNoise(count, 1.0f, 7);
  float level = 0;
  double power = 0;
  for (float& sample : noise) {
    level = 0.995f * level + 0.05f * sample;
    sample = level;
    power += double(sample) * sample;
  }
  const float scale = rms / float(std::sqrt(power / double(count)));
  for (float& sample : noise) sample *= scale;
  return noise;
}

// The recorded-speech helpers' pink noise, brought to the given loudness;
// nothing when sox is missing.
std::optional<QVector<float>> soxPinkNoise(float rms) {
  QVector<float> noise = samplesOf(test::pinkNoise(double(kNoiseSamples) / 16000.0, 0.3));
  if (noise.size() < kNoiseSamples) return std::nullopt;
  double power = 0;
  for (float sample : noise) power += double(sample) * sample;
  const float scale = rms / float(std::sqrt(power / double(noise.size())));
  for (float& sample : noise) sample *= scale;
  return noise;
}

// Pink noise as a capture starved on a busy machine hands it on: every half
// second 50 to 400 ms of zeros, where the recorder kept the tracks aligned.
// Without the steadiness test the voice measure takes both drop-out patterns
// below for voice, and the model reads them as words ("H glovesk P2.4").
std::optional<QVector<float>> pinkNoiseWithDropOuts(unsigned seed) {
  QVector<float> noise = samplesOf(test::pinkNoise(double(kNoiseSamples) / 16000.0, 0.3));
  if (noise.size() < kNoiseSamples) return std::nullopt;
  std::mt19937 random(seed);
  for (qsizetype at = 16000; at < noise.size(); at += 8000) {
    const qsizetype length = std::uniform_int_distribution<int>(800, 6400)(random);
    std::fill(noise.begin() + at, noise.begin() + std::min(noise.size(), at + length), 0.0f);
  }
  std::rotate(noise.begin(), noise.begin() + std::uniform_int_distribution<int>(0, 300000)(random), noise.end());
  return noise;
}

// Mains hum with its first harmonics.
QVector<float> hum(qsizetype count, double hertz, float level) {
  QVector<float> samples(count);
  for (qsizetype i = 0; i < count; ++i) {
    const double t = double(i) / 16000.0;
    samples[i] = level * float(std::sin(kTau * hertz * t) + 0.5 * std::sin(kTau * 2 * hertz * t) +
                               0.25 * std::sin(kTau * 3 * hertz * t));
  }
  return samples;
}

// Piano-like chords, a new one every two seconds, each dying away.
QVector<float> chords() {
  const double progression[][3] = {{261.6, 329.6, 392.0}, {220.0, 261.6, 329.6}, {174.6, 220.0, 261.6},
                                   {196.0, 246.9, 293.7}};
  QVector<float> samples(kNoiseSamples);
  for (qsizetype i = 0; i < samples.size(); ++i) {
    const double t = double(i) / 16000.0;
    const auto& chord = progression[qsizetype(t / 2.0) % 4];
    const double since = std::fmod(t, 2.0);
    double sum = 0;
    for (double note : chord) sum += std::sin(kTau * note * t) + 0.3 * std::sin(kTau * 2 * note * t);
    samples[i] = float(0.08 * sum * std::exp(-2.0 * since));
  }
  return samples;
}

QVector<float> chordsAndMelody() {
  const QVector<float> accompaniment = chords();
  // A tune in C major over the chords' four bars, then again.
  const double tune[] = {523.3, 587.3, 659.3, 784.0, 659.3, 587.3, 523.3, 440.0, 493.9, 523.3,
                         587.3, 523.3, 493.9, 440.0, 392.0, 440.0, 493.9, 587.3, 523.3, 392.0};
  constexpr double kNote = 0.4;
  QVector<float> samples(2 * kNoiseSamples);
  for (qsizetype i = 0; i < samples.size(); ++i) {
    const double t = double(i) / 16000.0;
    const qsizetype note = qsizetype(t / kNote);
    const double pitch = tune[note % qsizetype(std::size(tune))];
    const double since = t - double(note) * kNote;
    const double envelope = std::min(1.0, since / 0.01) * std::exp(-4.0 * since);
    double sum = 0;
    for (int harmonic = 1; harmonic <= 4; ++harmonic) sum += std::sin(kTau * harmonic * pitch * t) / harmonic;
    samples[i] = float(0.12 * envelope * sum) + accompaniment[i % accompaniment.size()];
  }
  return samples;
}

// A pen tapped on the desk, a mouse clicked: short decaying bursts at
// uneven intervals.
QVector<float> clicks() {
  QVector<float> samples(kNoiseSamples, 0.0f);
  std::mt19937 random(11);
  std::uniform_real_distribution<double> gap(0.2, 0.9);
  const QVector<float> burst = whiteNoise(160, 0.5f, 13);
  for (double at = 0.3; at < 19.5; at += gap(random)) {
    const qsizetype start = qsizetype(at * 16000);
    for (qsizetype i = 0; i < burst.size(); ++i) samples[start + i] += burst[i] * float(std::exp(-double(i) / 30.0));
  }
  return samples;
}

// Breathing close to the microphone: soft low-passed noise swelling in and
// out about every four seconds.
QVector<float> breathing() {
  QVector<float> samples = whiteNoise(kNoiseSamples, 1.0f, 17);
  float smooth = 0;
  for (qsizetype i = 0; i < samples.size(); ++i) {
    smooth = 0.9f * smooth + 0.1f * samples[i];
    const double breath = std::pow(std::max(0.0, std::sin(kTau * double(i) / 16000.0 / 4.0)), 3.0);
    samples[i] = float(0.15 * smooth * breath);
  }
  return samples;
}

// Breaths taken between sentences, close to the microphone: bursts of noise
// through the throat's low resonances, 0.5 to 1 s each, rising quickly and
// fading slowly, one every 3 to 4 s.
QVector<float> breathBursts(double seconds) {
  QVector<float> samples(qsizetype(seconds * 16000), 0.0f);
  std::mt19937 random(23);
  std::normal_distribution<float> white(0.0f, 1.0f);
  std::uniform_real_distribution<double> length(0.5, 1.0);
  std::uniform_real_distribution<double> gap(3.0, 4.0);
  for (double at = 0.4; at + 1.0 < seconds; at += gap(random)) {
    const double lasts = length(random);
    const qsizetype first = qsizetype(at * 16000);
    const qsizetype count = qsizetype(lasts * 16000);
    // Two one-pole filters: the high one takes out the rumble, the low one
    // the hiss above the throat's resonances.
    float low = 0;
    float lower = 0;
    for (qsizetype i = 0; i < count && first + i < samples.size(); ++i) {
      low = 0.7f * low + 0.3f * white(random);
      lower = 0.98f * lower + 0.02f * low;
      const double t = double(i) / double(count);
      const double envelope = std::min(1.0, t / 0.2) * std::pow(1.0 - t, 1.5);
      samples[first + i] = float(0.25 * (low - lower) * envelope);
    }
  }
  return samples;
}

// A room of people talking at once, no one clearly: four voices saying
// different things at the same time, played backwards.
std::optional<QVector<float>> babble() {
  const char* const lines[][2] = {
      {"en-us+m3", "the train was late again this morning so I missed the first half of the lecture"},
      {"en-gb+f3", "could you pass me the salt and the pepper and maybe some of the bread too please"},
      {"en-us+f2", "we went hiking in the mountains last summer and the weather was wonderful every day"},
      {"en-gb+m1", "my brother bought a new car and he drives it to work every single morning now"}};
  QVector<float> mix(kNoiseSamples, 0.0f);
  for (const auto& [voice, line] : lines) {
    const auto spoken = test::speak(QString::fromLatin1(line), 170, QString::fromLatin1(voice));
    if (!spoken) return std::nullopt;
    for (qsizetype i = 0; i < mix.size(); ++i) mix[i] += 0.3f * (*spoken)[(spoken->size() - 1 - i % spoken->size())];
  }
  return mix;
}

}  // namespace brevio::test
