#include "platform/speech/whisper/WindowsStep.h"

#include "platform/speech/engine/WorkerPool.h"

namespace brevio::whisper {

std::vector<std::size_t> stepWindowsTogether(
    const WhisperModel& model, const std::vector<WindowDecoding*>& decodings,
    const std::function<void(std::size_t)>& ended,
    const std::function<void(const std::vector<std::size_t>&, std::exception_ptr)>& failed) {
  std::vector<char> going(decodings.size());
  engine::parallelFor(static_cast<long>(decodings.size()), 1, [&](long from, long to) {
    for (long i = from; i < to; ++i) going[static_cast<size_t>(i)] = decodings[static_cast<size_t>(i)]->chooseNext();
  });
  std::vector<DecoderCache*> caches;
  std::vector<int> tokens;
  std::vector<std::size_t> fed;
  for (std::size_t i = 0; i < decodings.size(); ++i) {
    if (!going[i]) {
      ended(i);
      continue;
    }
    caches.push_back(&decodings[i]->cache());
    tokens.push_back(decodings[i]->chosen());
    fed.push_back(i);
  }
  if (caches.empty()) return fed;
  const auto feed = [&] {
    const std::vector<float> logits = model.decodeEach(caches, tokens);
    const auto vocabulary = static_cast<std::size_t>(model.dimensions().vocabularySize);
    for (std::size_t k = 0; k < fed.size(); ++k) decodings[fed[k]]->take(logits.data() + k * vocabulary);
  };
  if (!failed) {
    feed();
    return fed;
  }
  try {
    feed();
  } catch (...) {
    failed(fed, std::current_exception());
    return {};
  }
  return fed;
}

}  // namespace brevio::whisper
