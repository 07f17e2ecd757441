#pragma once

#include "platform/speech/SpeechFrames.h"

#include <optional>
#include <vector>

namespace brevio {

// What a stretch of one voice sounds like as a whole: the mean and full
// covariance of its frames' mel cepstra (1 to 30, so loudness drops out).
// The covariance carries how the voice's spectrum moves from sound to sound,
// which tells apart two voices of one sex and pitch whose average spectra
// lie as close as two sentences of one voice. Kept as sums, so two stretches
// join by adding.
struct VoiceGaussian {
  static constexpr int kDimensions = 30;

  double frames = 0;
  std::vector<double> sum = std::vector<double>(kDimensions, 0.0);
  std::vector<double> products = std::vector<double>(kDimensions * kDimensions, 0.0);  // Σ x xᵀ

  void add(const VoiceGaussian& other);
  // log |covariance|; the covariance is ridged so a thin stretch stays finite.
  double logDeterminant() const;
};

// The voiced frames among [first, end) of the analysis.
VoiceGaussian voiceGaussian(const SpeechFrames& frames, const std::vector<bool>& voiced, int first, int end);

// How much better two stretches are described as two voices than as one,
// in the Bayesian information criterion: the likelihood gained by a second
// Gaussian, less `penalty` times the cost of its parameters. Above 0 they
// are two voices.
double twoVoicesGain(const VoiceGaussian& a, const VoiceGaussian& b, double penalty);

// For each stretch, the earlier stretch it repeats word for word (the same
// sound heard again, as when a recording plays a clip twice), or itself.
std::vector<std::size_t> firstHearings(const std::vector<VoiceGaussian>& stretches);

// The penalty at which two stretches stop being worth keeping apart: the
// likelihood a second Gaussian gains over the cost of its parameters. Under 1
// one voice describes them as well as two; two people lie several times higher.
double joinRatio(const VoiceGaussian& a, const VoiceGaussian& b);

// When agglomeration stops without a given number of voices. Below
// `alwaysJoinBelow` a pair is one voice. Above it, a pair joins only while
// its ratio stays within `mostRiseOverLargest` times the largest ratio of
// the joins that built either group. The ratios of one voice's groups climb
// slowly as they grow (each holds sounds the other did not say, and in
// minutes of speech they pass 3), while two people stand far above the joins
// that made each of them: a fixed bar either split a voice heard for minutes
// or joined two men of near pitch heard for one. Set on espeak-ng voices and
// a woman's recorded prompts in mixes of one to four voices, where every
// count came out right for rises from 1.4 to 2.5 times at a floor of 2, and
// for floors from 1.25 to 3 at twice; held to on mixes of other voices,
// sentences and prompts.
struct VoiceJoinRule {
  double alwaysJoinBelow = 2.0;
  double mostRiseOverLargest = 2.0;
};

// Agglomerative clustering of stretches (a repeat takes the voice of its
// first hearing and weighs nothing more): of the pairs the rule lets join,
// the one of least ratio joins, until none is left (or, with a group count,
// until that many groups remain). Labels are numbered in order of first member.
std::vector<int> clusterVoices(const std::vector<VoiceGaussian>& stretches, const VoiceJoinRule& rule = {},
                               std::optional<int> groupCount = std::nullopt);

}  // namespace brevio
