#pragma once

#include "platform/SpeechFrames.h"

#include <span>
#include <vector>

namespace brevio {

// A voice as a unit-length vector: the statistics of the spectral shape over
// the voiced frames of a stretch (band means, their spread and the spread of
// their frame-to-frame change). The overall level is taken out of every
// frame first, so a louder or quieter line of the same voice matches.
constexpr int kVoiceEmbeddingSize = 3 * SpeechFrames::kBands;
// Fewer voiced frames than this (a quarter second) say too little of a voice.
constexpr int kMinimumEmbeddingFrames = 25;

// Empty when the frames [first, end) hold fewer than the minimum voiced frames.
std::vector<float> voiceEmbedding(const SpeechFrames& frames, const std::vector<bool>& voiced, int first, int end);

// 1 − cosine similarity, clamped to 0…2; 1 when either vector is zero;
// 2 when the lengths differ or either is empty.
float cosineDistance(std::span<const float> a, std::span<const float> b);

// The values divided by their Euclidean norm, or empty when the input is
// empty or its norm is 1e-9 or less.
std::vector<float> unitLength(std::span<const float> values);

}  // namespace brevio
