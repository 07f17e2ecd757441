#include "platform/speech/VoiceActivity.h"

#include "platform/speech/engine/WorkerPool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <optional>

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
// Of the peaks of a frame's correlation, the shortest lag's counts as the
// period once it comes this near the highest.
constexpr float kNearestPeak = 0.9f;

// A voice's pitch is measured every so many frames (20 ms), and two periods
// in a row are held when they differ by less than this (natural-log units,
// 0.3 %). An instrument's note holds its pitch to a few hundredths of a
// percent, so chords and a melody hold nine in ten of their pairs; a voice
// wanders by about a percent from one to the next even on a vowel, and
// holds 2 to 18 in a hundred (synthetic and recorded voices), still under
// half with music as loud as itself under it.
constexpr int kPitchStep = 2;
constexpr double kHeldPitchChange = 0.003;
constexpr float kHeldPitchShare = 0.7f;
// So many pairs measured round a frame tell whether its pitch is held.
constexpr int kFewestPitchPairs = 8;
// Periods measured per slice of the engine's threads: each is some forty
// thousand products, so a slice is a few tenths of a millisecond.
constexpr long kPeriodsPerSlice = 16;
// Frames a span is looked at for repeating ones at a time: a voice's span
// repeats in its first few frames, and one of breath is looked at whole.
constexpr int kBreathBlockFrames = 128;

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

// The normalised autocorrelation of the samples from `from`, at half the
// sampling rate, at lags 0 to kLongestPeriod + 1; none where the samples run
// out.
std::optional<std::array<float, kLongestPeriod + 2>> halfRateCorrelation(std::span<const float> samples,
                                                                          std::size_t from) {
  // The correlation at a lag reaches that many samples past the first, and
  // lags go one past the longest period, whose peak is judged against the
  // lag after it.
  constexpr std::size_t kHalfLength = std::size_t(kPeriodicityLength + kLongestPeriod + 1);
  constexpr std::size_t kNeeded = 2 * kHalfLength;
  if (from + kNeeded > samples.size()) return std::nullopt;
  std::array<float, kHalfLength> half{};
  float mean = 0;
  for (std::size_t i = 0; i < half.size(); ++i) {
    half[i] = 0.5f * (samples[from + 2 * i] + samples[from + 2 * i + 1]);
    mean += half[i];
  }
  mean /= float(half.size());
  for (float& value : half) value -= mean;
  // The energy of the first samples is the same at every lag; that of the
  // lagged ones slides along by a sample a lag.
  double near = 0;
  for (int i = 0; i < kPeriodicityLength; ++i) near += double(half[std::size_t(i)]) * half[std::size_t(i)];
  double far = near;
  const auto correlation = [&](int lag) {
    const double leaving = half[std::size_t(lag - 1)];
    const double entering = half[std::size_t(lag - 1 + kPeriodicityLength)];
    far = std::max(0.0, far - leaving * leaving + entering * entering);
    // Eight sums side by side, which the compiler keeps in one vector.
    std::array<float, 8> sums{};
    static_assert(kPeriodicityLength % 8 == 0);
    for (int i = 0; i < kPeriodicityLength; i += 8)
      for (int k = 0; k < 8; ++k) sums[std::size_t(k)] += half[std::size_t(i + k)] * half[std::size_t(i + k + lag)];
    double product = 0;
    for (float sum : sums) product += sum;
    return near > 0 && far > 0 ? float(product / std::sqrt(near * far)) : 0.0f;
  };
  std::array<float, kLongestPeriod + 2> r{};
  r[0] = 1;
  for (int lag = 1; lag <= kLongestPeriod + 1; ++lag) r[std::size_t(lag)] = correlation(lag);
  return r;
}

// The lags (at half the rate) of a voice's pitch whose correlation peaks:
// past the first dip from lag zero (low-passed noise is smooth, and
// correlates with itself at short lags whatever its pitch).
template <typename Visit>
void forEachPitchPeak(const std::array<float, kLongestPeriod + 2>& r, Visit visit) {
  int lag = 1;
  while (lag <= kLongestPeriod && r[std::size_t(lag + 1)] < r[std::size_t(lag)]) ++lag;
  for (int at = std::max(lag, kShortestPeriod); at <= kLongestPeriod; ++at)
    if (r[std::size_t(at)] >= r[std::size_t(at - 1)] && r[std::size_t(at)] >= r[std::size_t(at + 1)]) visit(at);
}

// How strongly the samples from `from` repeat at a voice's pitch: the
// highest peak of their correlation; 0 where the samples run out or are
// silent.
float periodicity(std::span<const float> samples, std::size_t from) {
  const auto r = halfRateCorrelation(samples, from);
  if (!r) return 0;
  float best = 0;
  forEachPitchPeak(*r, [&](int at) { best = std::max(best, (*r)[std::size_t(at)]); });
  return best;
}

// The period (in samples at half the rate, to a fraction of one) of the
// samples from `from`, where they repeat at a voice's pitch: the shortest
// lag whose peak comes near the highest, so that a tone's period is not
// taken for twice itself in one frame and once in the next; 0 where they do
// not repeat.
double pitchPeriod(std::span<const float> samples, std::size_t from) {
  const auto r = halfRateCorrelation(samples, from);
  if (!r) return 0;
  float best = 0;
  forEachPitchPeak(*r, [&](int at) { best = std::max(best, (*r)[std::size_t(at)]); });
  if (best < kPeriodic) return 0;
  int shortest = 0;
  forEachPitchPeak(*r, [&](int at) {
    if (shortest == 0 && (*r)[std::size_t(at)] >= kNearestPeak * best) shortest = at;
  });
  // The top of the parabola through the peak and its neighbours.
  const double before = (*r)[std::size_t(shortest - 1)];
  const double peak = (*r)[std::size_t(shortest)];
  const double after = (*r)[std::size_t(shortest + 1)];
  const double curve = before - 2 * peak + after;
  return shortest + (curve < 0 ? 0.5 * (before - after) / curve : 0.0);
}

// Which frames of [first, last) sound at a held pitch: round each (within
// the range), most of the periods measured kPitchStep frames apart match to
// within kHeldPitchChange. Too few periods to tell are not held.
std::vector<bool> heldPitchFrames(std::span<const float> samples, const SpeechFrames& frames, int first, int last) {
  const int count = std::max(0, last - first);
  std::vector<bool> held(std::size_t(count), false);
  // Periods every kPitchStep frames; a pair is two in a row, both measured.
  // Each period is measured on its own, so they are shared out among the
  // engine's threads: over a whole meeting they are most of the measure's
  // work after the frames' own analysis.
  std::vector<double> periods(std::size_t((count + kPitchStep - 1) / kPitchStep), 0.0);
  engine::parallelFor(long(periods.size()), kPeriodsPerSlice, [&](long from, long to) {
    for (long i = from; i < to; ++i) {
      const int f = first + int(i) * kPitchStep;
      if (frames.levelDb[std::size_t(f)] > kAbsoluteFloorDb)
        periods[std::size_t(i)] = pitchPeriod(samples, std::size_t(f) * SpeechFrames::kHop);
    }
  });
  std::vector<int> pairs(periods.size() + 1, 0);
  std::vector<int> holding(periods.size() + 1, 0);
  for (std::size_t i = 0; i < periods.size(); ++i) {
    const bool pair = i > 0 && periods[i] > 0 && periods[i - 1] > 0;
    pairs[i + 1] = pairs[i] + (pair ? 1 : 0);
    holding[i + 1] = holding[i] + (pair && std::abs(std::log(periods[i] / periods[i - 1])) < kHeldPitchChange ? 1 : 0);
  }
  const int reach = kSteadyReach / kPitchStep;
  for (int i = 0; i < int(periods.size()); ++i) {
    const std::size_t from = std::size_t(std::max(0, i - reach));
    const std::size_t to = std::size_t(std::min(int(periods.size()), i + reach + 1));
    const int measured = pairs[to] - pairs[from];
    if (measured < kFewestPitchPairs) continue;
    if (float(holding[to] - holding[from]) <= kHeldPitchShare * float(measured)) continue;
    for (int f = first + i * kPitchStep; f < std::min(last, first + (i + 1) * kPitchStep); ++f)
      held[std::size_t(f - first)] = true;
  }
  return held;
}

// The parts of `span` (frames [first, last)) where `taken` is false, each
// at least kShortestVoicedPart frames; a part reaching either end keeps that
// end of the span.
void keepUntaken(const VoicedSpan& span, int first, int last, const std::vector<bool>& taken,
                 std::vector<VoicedSpan>& kept) {
  for (int f = first; f < last;) {
    if (taken[std::size_t(f - first)]) {
      ++f;
      continue;
    }
    int end = f;
    while (end < last && !taken[std::size_t(end - first)]) ++end;
    if (f == first && end == last) {
      kept.push_back(span);
    } else if (end - f >= kShortestVoicedPart) {
      const double stop = end == last ? span.end : double(end) * SpeechFrames::kSecondsPerFrame;
      kept.push_back({f == first ? span.start : double(f) * SpeechFrames::kSecondsPerFrame, stop});
    }
    f = end;
  }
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
    keepUntaken(span, first, last, steadyFrames(frames, first, last), kept);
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
    // How many frames repeat is all that is asked, and only up to a few:
    // the frames are looked at a block at a time, the blocks shared out among
    // the engine's threads, until enough were found.
    std::atomic<int> periodic{0};
    for (int block = first; block < last && periodic.load() < kPeriodicFrames; block += kBreathBlockFrames) {
      const int end = std::min(last, block + kBreathBlockFrames);
      engine::parallelFor(end - block, kPeriodsPerSlice, [&](long from, long to) {
        for (long f = block + from; f < block + to && periodic.load(std::memory_order_relaxed) < kPeriodicFrames; ++f)
          if (frames.levelDb[std::size_t(f)] > kAbsoluteFloorDb &&
              periodicity(samples, std::size_t(f) * SpeechFrames::kHop) >= kPeriodic)
            periodic.fetch_add(1, std::memory_order_relaxed);
      });
    }
    return periodic.load() < kPeriodicFrames;
  });
  return spans;
}

std::vector<VoicedSpan> withoutHeldPitch(std::span<const float> samples, const SpeechFrames& frames,
                                         std::vector<VoicedSpan> spans) {
  std::vector<VoicedSpan> kept;
  for (const VoicedSpan& span : spans) {
    const int first = frames.frameAt(span.start);
    const int last = std::min(frames.count, frames.frameAt(span.end));
    keepUntaken(span, first, last, heldPitchFrames(samples, frames, first, last), kept);
  }
  return kept;
}

}  // namespace brevio
