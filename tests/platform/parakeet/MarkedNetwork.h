#pragma once

#include "platform/speech/parakeet/ParakeetNetwork.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <span>
#include <vector>

namespace brevio::parakeet::test {

inline constexpr size_t kFrameSamples = 1280;  // 80 ms at 16 kHz
inline constexpr int kUnknownId = 399;         // the piece "<unk>"

// A stand-in for the networks that hears tokens written into the audio: a
// frame whose first sample is positive holds the token of id sample × 1000,
// one frame long. Ids divisible by three begin a word; the last id is the
// tokenizer's unknown piece.
class MarkedNetwork final : public ParakeetNetwork {
 public:
  // Where a window cut through, the two sides may place a token a frame
  // apart: tokens in the second half of an input come out `lateFrames` later.
  int lateFrames = 0;
  // Tokens within this many frames of the input's end come out as the next
  // id, a guess that later audio corrects.
  int guessedFrames = 0;
  float confidence = 0.99f;
  // Runs before each decode, on the decoding thread.
  std::function<void()> beforeDecode;

  mutable std::atomic<int> calls{0};
  mutable std::atomic<size_t> longestInput{0};

  std::vector<DecodedToken> transcribe(const float* samples, size_t count,
                                       const CancellationToken& cancelled = {}) const override;
  double frameSeconds() const override { return 0.08; }
  const QStringList& pieces() const override;
  std::optional<int> unknownPiece() const override;
  engine::MatrixPath matrixPath() const override { return engine::MatrixPath::openBlasFp32; }
};

// The stand-in's voice: whether a token is written into `samples` after
// `from` seconds, as the streamer asks of the voice measure.
bool marksAfter(std::span<const float> samples, double from);

// Audio of `seconds` with token `ids[i]` written at frame `frames[i]`.
std::vector<float> markedAudio(double seconds, const std::vector<std::pair<int, int>>& framesAndIds);

// A token every `every` frames from frame 2 on, ids cycling through 1…150.
std::vector<std::pair<int, int>> steadyTokens(double seconds, int every);

// The ids of tokens, in order.
std::vector<int> idsOf(const std::vector<DecodedToken>& tokens);

}  // namespace brevio::parakeet::test
