#include "platform/speech/VoiceActivity.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace brevio {

namespace {

// Under the soft syllables of a voice far from a laptop's microphone (a soft
// speaker's loudest frames sit near -50 dBFS, most of the rest down to -70,
// and the model still reads every word); quieter frames are a converter's
// own hiss or digital silence, whatever their spectrum. Room noise above it
// is told from voice by its steadiness.
constexpr float kAbsoluteFloorDb = -70;
// Speech rises well above the quiet between words.
constexpr float kAboveNoiseDb = 12;
// White noise measures about 0.55; voiced speech stays far below.
constexpr float kFlatnessLimit = 0.4f;
// Pauses shorter than this (in frames) are breaths inside speech.
constexpr int kBridgeFrames = 25;
// A lone voiced blip shorter than this (in frames) is a click.
constexpr int kMinimumRun = 5;

// Speech peaks sit this far above its quietest syllables at most; a stretch
// without pauses has no noise floor of its own to measure.
constexpr float kBelowPeakDb = 20;

// Between its loud and soft tenths (frames above the absolute floor), speech
// spans 17 to 26 dB, in noise too; steady noise 2.5 to 4.6 dB, its stretches
// between drop-outs included (measured on synthetic and recorded voices and
// on pink noise).
constexpr float kSteadySpreadDb = 8;
// How far either side of a frame (in frames) its level spread is measured:
// a few syllables of speech rise and fall within it.
constexpr int kSteadyReach = 75;
// Steadiness is judged every so many frames, each judgement holding for the
// frames round it.
constexpr int kSteadyStride = 5;
// What is left of a span between steady sound shorter than this (in frames)
// is the edge of that sound, not voice.
constexpr int kShortestVoicedPart = 20;

// A voice's pitch lies between 62.5 and 400 Hz: the lags, at half the
// sampling rate, its period can have.
constexpr int kShortestPeriod = 10;
constexpr int kLongestPeriod = 128;
// The samples (at half the rate) a frame's periodicity is measured over:
// 40 ms, two periods of the lowest voice.
constexpr int kPeriodicityLength = 320;
// A vowel's samples correlate with themselves a period later at 0.7 to 0.95
// (clear synthetic and recorded voices), still above 0.5 under noise as loud
// as the voice at its loudest frames; noise, breath included, stays near
// its random scatter (under 0.3) once its smoothness is past.
constexpr float kPeriodic = 0.5f;
// So many periodic frames make a span voice: a short word's vowel.
constexpr int kPeriodicFrames = 4;

// How far apart (in frames) the spectra compared for a change of shape are:
// about a syllable's consonant-to-vowel step.
constexpr int kShapeStep = 5;
// The median change of a frame's log-mel band shape from the frame
// kShapeStep before it (its change of level taken out, natural-log units),
// over the louder half of a span's frames: speech moves its formants at every
// sound, 1.3 to 2.3 through synthetic and recorded voices, soft ones and
// reversed babble, and still 0.8 to 1.0 under pink noise as loud as the
// speech or half as loud; held notes, which only fade, stay at 0.45 to 0.55,
// and breath, as any noise, near 0.63, the measure's own scatter on a random
// spectrum.
constexpr float kHeldShapeChange = 0.7f;

float percentile(std::vector<float> levels, std::size_t twentieths) {
  const auto at = levels.begin() + static_cast<long>(std::min(levels.size() - 1, levels.size() * twentieths / 20));
  std::nth_element(levels.begin(), at, levels.end());
  return *at;
}

float shapeChange(const SpeechFrames& frames, int frame) {
  const std::span<const float> now = frames.bands(frame);
  const std::span<const float> before = frames.bands(frame - kShapeStep);
  float level = 0;
  for (int band = 0; band < SpeechFrames::kBands; ++band) level += now[std::size_t(band)] - before[std::size_t(band)];
  level /= SpeechFrames::kBands;
  float change = 0;
  for (int band = 0; band < SpeechFrames::kBands; ++band)
    change += std::abs(now[std::size_t(band)] - before[std::size_t(band)] - level);
  return change / SpeechFrames::kBands;
}


// Which frames of [first, last) sound steadily: the level of the frames round
// each (within the range, above the absolute floor) spans less than
// kSteadySpreadDb between its loud and soft tenths. Too few frames to tell
// are not steady.
std::vector<bool> steadyFrames(const SpeechFrames& frames, int first, int last) {
  std::vector<bool> steady(std::size_t(std::max(0, last - first)), false);
  std::vector<float> levels;
  for (int at = first; at < last; at += kSteadyStride) {
    const int centre = std::min(last - 1, at + kSteadyStride / 2);
    levels.clear();
    for (int f = std::max(first, centre - kSteadyReach); f < std::min(last, centre + kSteadyReach + 1); ++f)
      if (frames.levelDb[std::size_t(f)] > kAbsoluteFloorDb) levels.push_back(frames.levelDb[std::size_t(f)]);
    if (levels.size() < std::size_t(kMinimumRun)) continue;
    const bool flat = percentile(levels, 18) - percentile(levels, 2) < kSteadySpreadDb;
    for (int f = at; f < std::min(last, at + kSteadyStride); ++f) steady[std::size_t(f - first)] = flat;
  }
  return steady;
}

// How strongly the samples from `from` repeat at a voice's pitch: the
// highest normalised autocorrelation, at half the sampling rate, at a lag
// past the first dip from lag zero (low-passed noise is smooth, and
// correlates with itself at short lags whatever its pitch); 0 where the
// samples run out or are silent.
float periodicity(std::span<const float> samples, std::size_t from) {
  // The correlation at a lag reaches that many samples past the first, and
  // lags go one past the longest period, whose peak is judged against the
  // lag after it.
  constexpr std::size_t kHalfLength = std::size_t(kPeriodicityLength + kLongestPeriod + 1);
  constexpr std::size_t kNeeded = 2 * kHalfLength;
  if (from + kNeeded > samples.size()) return 0;
  std::array<float, kHalfLength> half{};
  float mean = 0;
  for (std::size_t i = 0; i < half.size(); ++i) {
    half[i] = 0.5f * (samples[from + 2 * i] + samples[from + 2 * i + 1]);
    mean += half[i];
  }
  mean /= float(half.size());
  for (float& value : half) value -= mean;
  const auto correlation = [&](int lag) {
    double product = 0;
    double near = 0;
    double far = 0;
    for (int i = 0; i < kPeriodicityLength; ++i) {
      const double a = half[std::size_t(i)];
      const double b = half[std::size_t(i + lag)];
      product += a * b;
      near += a * a;
      far += b * b;
    }
    return near > 0 && far > 0 ? float(product / std::sqrt(near * far)) : 0.0f;
  };
  std::array<float, kLongestPeriod + 2> r{};
  for (int lag = 1; lag <= kLongestPeriod + 1; ++lag) r[std::size_t(lag)] = correlation(lag);
  int lag = 1;
  while (lag <= kLongestPeriod && r[std::size_t(lag + 1)] < r[std::size_t(lag)]) ++lag;
  float best = 0;
  for (int at = std::max(lag, kShortestPeriod); at <= kLongestPeriod; ++at)
    if (r[std::size_t(at)] >= r[std::size_t(at - 1)] && r[std::size_t(at)] >= r[std::size_t(at + 1)])
      best = std::max(best, r[std::size_t(at)]);
  return best;
}

}  // namespace

std::vector<bool> voicedFrames(const SpeechFrames& frames) {
  std::vector<bool> voiced(static_cast<std::size_t>(frames.count), false);
  if (frames.count == 0) return voiced;
  const float floor = percentile(frames.levelDb, 2);
  const float peak = percentile(frames.levelDb, 19);
  const float threshold = std::max(kAbsoluteFloorDb, std::min(floor + kAboveNoiseDb, peak - kBelowPeakDb));
  for (std::size_t f = 0; f < voiced.size(); ++f)
    voiced[f] = frames.levelDb[f] > threshold && frames.flatness[f] < kFlatnessLimit;
  // Drop clicks first so they cannot bridge two pauses into speech.
  for (std::size_t f = 0; f < voiced.size();) {
    if (!voiced[f]) {
      ++f;
      continue;
    }
    std::size_t end = f;
    while (end < voiced.size() && voiced[end]) ++end;
    if (end - f < kMinimumRun) std::fill(voiced.begin() + long(f), voiced.begin() + long(end), false);
    f = end;
  }
  std::size_t lastVoiced = voiced.size();
  for (std::size_t f = 0; f < voiced.size(); ++f) {
    if (!voiced[f]) continue;
    if (lastVoiced < f && f - lastVoiced - 1 <= kBridgeFrames)
      std::fill(voiced.begin() + long(lastVoiced), voiced.begin() + long(f), true);
    lastVoiced = f;
  }
  return voiced;
}

std::vector<VoicedSpan> voicedSpans(const SpeechFrames& frames, const std::vector<bool>& voiced,
                                    double minimumLength) {
  std::vector<VoicedSpan> spans;
  const std::size_t count = std::min(voiced.size(), static_cast<std::size_t>(frames.count));
  for (std::size_t f = 0; f < count;) {
    if (!voiced[f]) {
      ++f;
      continue;
    }
    std::size_t end = f;
    while (end < count && voiced[end]) ++end;
    const double start = double(f) * SpeechFrames::kSecondsPerFrame;
    // The last frame reaches a window past its own start.
    const double stop = double(end - 1) * SpeechFrames::kSecondsPerFrame + double(SpeechFrames::kWindow) / SpeechFrames::kRate;
    if (stop - start >= minimumLength) spans.push_back({start, stop});
    f = end;
  }
  return spans;
}

std::vector<VoicedSpan> withoutSteadySound(const SpeechFrames& frames, std::vector<VoicedSpan> spans) {
  std::vector<VoicedSpan> kept;
  for (const VoicedSpan& span : spans) {
    const int first = frames.frameAt(span.start);
    const int last = std::min(frames.count, frames.frameAt(span.end));
    const std::vector<bool> steady = steadyFrames(frames, first, last);
    for (int f = first; f < last;) {
      if (steady[std::size_t(f - first)]) {
        ++f;
        continue;
      }
      int end = f;
      while (end < last && !steady[std::size_t(end - first)]) ++end;
      // A part that reaches the span's end keeps the span's own end.
      if (f == first && end == last) {
        kept.push_back(span);
      } else if (end - f >= kShortestVoicedPart) {
        const double stop = end == last ? span.end : double(end) * SpeechFrames::kSecondsPerFrame;
        kept.push_back({f == first ? span.start : double(f) * SpeechFrames::kSecondsPerFrame, stop});
      }
      f = end;
    }
  }
  return kept;
}

std::vector<VoicedSpan> withoutHeldSound(const SpeechFrames& frames, std::vector<VoicedSpan> spans) {
  std::erase_if(spans, [&](const VoicedSpan& span) {
    const int first = std::max(kShapeStep, frames.frameAt(span.start));
    const int last = std::min(frames.count, frames.frameAt(span.end));
    std::vector<float> levels;
    for (int f = first; f < last; ++f)
      if (frames.levelDb[std::size_t(f)] > kAbsoluteFloorDb) levels.push_back(frames.levelDb[std::size_t(f)]);
    if (levels.size() < std::size_t(kMinimumRun)) return false;
    // The louder half, where the voice stands above any noise under it.
    const float loud = percentile(levels, 10);
    std::vector<float> changes;
    for (int f = first; f < last; ++f)
      if (frames.levelDb[std::size_t(f)] > kAbsoluteFloorDb && frames.levelDb[std::size_t(f)] >= loud)
        changes.push_back(shapeChange(frames, f));
    return percentile(changes, 10) < kHeldShapeChange;
  });
  return spans;
}

std::vector<VoicedSpan> withoutBreath(std::span<const float> samples, const SpeechFrames& frames,
                                      std::vector<VoicedSpan> spans) {
  std::erase_if(spans, [&](const VoicedSpan& span) {
    const int first = frames.frameAt(span.start);
    const int last = std::min(frames.count, frames.frameAt(span.end));
    int periodic = 0;
    for (int f = first; f < last && periodic < kPeriodicFrames; ++f)
      if (frames.levelDb[std::size_t(f)] > kAbsoluteFloorDb &&
          periodicity(samples, std::size_t(f) * SpeechFrames::kHop) >= kPeriodic)
        ++periodic;
    return periodic < kPeriodicFrames;
  });
  return spans;
}

}  // namespace brevio
