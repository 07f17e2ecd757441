#pragma once

#include "platform/speech/SpeechFrames.h"

#include <span>
#include <vector>

namespace brevio {

// A voice as a unit-length vector: the average shape of its spectrum (mel
// cepstra 1 to 16, so the loudness drops out) and its typical pitch, each
// measured against a reference population of voices, so that two voices
// point in different directions and one voice keeps its direction.
constexpr int kCepstra = 16;
constexpr int kVoiceEmbeddingSize = kCepstra + 1;
// Fewer voiced frames than this (a quarter second) say too little of a voice.
constexpr int kMinimumEmbeddingFrames = 25;

// Empty when frames [first, end) of `samples` hold fewer than the minimum
// voiced frames. `frames` and `voiced` are the analysis of `samples`.
std::vector<float> voiceEmbedding(std::span<const float> samples, const SpeechFrames& frames,
                                  const std::vector<bool>& voiced, int first, int end);

// The typical pitch of the voiced frames in Hz, or 0 when none is periodic.
double medianPitch(std::span<const float> samples, const std::vector<bool>& voiced, int first, int end);

// 1 − cosine similarity, clamped to 0…2; 1 when either vector is zero;
// 2 when the lengths differ or either is empty.
float cosineDistance(std::span<const float> a, std::span<const float> b);

// The values divided by their Euclidean norm, or empty when the input is
// empty or its norm is 1e-9 or less.
std::vector<float> unitLength(std::span<const float> values);

}  // namespace brevio
