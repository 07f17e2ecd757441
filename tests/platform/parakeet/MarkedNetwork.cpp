#include "MarkedNetwork.h"

#include <algorithm>
#include <cmath>

namespace brevio::parakeet::test {

std::vector<DecodedToken> MarkedNetwork::transcribe(const float* samples, size_t count,
                                                    const CancellationToken& cancelled) const {
  ++calls;
  size_t longest = longestInput.load();
  while (count > longest && !longestInput.compare_exchange_weak(longest, count)) {
  }
  if (beforeDecode) beforeDecode();
  std::vector<DecodedToken> tokens;
  const int frames = int(count / kFrameSamples);
  for (int frame = 0; frame < frames; ++frame) {
    if (cancelled.isCancelled()) return {};
    const float mark = samples[size_t(frame) * kFrameSamples];
    if (mark <= 0) continue;
    DecodedToken token;
    token.id = int(std::lround(mark * 1000));
    token.frame = frame;
    token.duration = 1;
    token.confidence = confidence;
    if (frame >= frames / 2) token.frame += lateFrames;
    if (frame >= frames - guessedFrames) token.id += 1;
    tokens.push_back(token);
  }
  return tokens;
}

std::optional<int> MarkedNetwork::unknownPiece() const { return kUnknownId; }

const QStringList& MarkedNetwork::pieces() const {
  static const QStringList pieces = [] {
    QStringList list;
    for (int id = 0; id < kUnknownId; ++id)
      list << (id % 3 == 0 ? QStringLiteral("\u2581w%1").arg(id) : QStringLiteral("p%1").arg(id));
    list << QStringLiteral("<unk>");
    return list;
  }();
  return pieces;
}

bool marksAfter(std::span<const float> samples, double from) {
  const size_t first = std::min(samples.size(), size_t(std::max(0.0, from) * 16000));
  return std::any_of(samples.begin() + std::ptrdiff_t(first), samples.end(), [](float sample) { return sample > 0; });
}

std::vector<float> markedAudio(double seconds, const std::vector<std::pair<int, int>>& framesAndIds) {
  std::vector<float> audio(size_t(std::lround(seconds * 16000)), 0.0f);
  for (const auto& [frame, id] : framesAndIds) {
    const size_t at = size_t(frame) * kFrameSamples;
    if (at < audio.size()) audio[at] = float(id) / 1000.0f;
  }
  return audio;
}

std::vector<std::pair<int, int>> steadyTokens(double seconds, int every) {
  std::vector<std::pair<int, int>> tokens;
  const int frames = int(seconds / 0.08);
  int id = 0;
  for (int frame = 2; frame < frames; frame += every) tokens.emplace_back(frame, id++ % 150 + 1);
  return tokens;
}

std::vector<int> idsOf(const std::vector<DecodedToken>& tokens) {
  std::vector<int> ids;
  for (const DecodedToken& token : tokens) ids.push_back(token.id);
  return ids;
}

}  // namespace brevio::parakeet::test
