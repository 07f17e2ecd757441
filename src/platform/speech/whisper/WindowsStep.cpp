#include "platform/speech/whisper/WindowsStep.h"

#include "platform/speech/engine/WorkerPool.h"

#include <algorithm>
#include <chrono>

namespace brevio::whisper {

std::vector<float> stepOnTimedThreads(const WhisperModel& model, engine::TimedThreadChoice& threads,
                                      const std::vector<DecoderCache*>& caches,
                                      const std::function<std::vector<float>()>& step) {
  const int count = threads.next(engine::passThreads());
  std::size_t bytes = model.sharedStepBytes();
  for (const DecoderCache* cache : caches) bytes += model.ownStepBytes(*cache);
  const auto start = std::chrono::steady_clock::now();
  std::vector<float> logits;
  {
    const engine::JobThreadLimit limit(count);
    logits = step();
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  threads.took(count, took.count() / static_cast<double>(std::max<std::size_t>(1, bytes)));
  return logits;
}

std::vector<std::size_t> stepWindowsTogether(
    const WhisperModel& model, const std::vector<WindowDecoding*>& decodings,
    const std::function<void(std::size_t)>& ended,
    const std::function<void(const std::vector<std::size_t>&, std::exception_ptr)>& failed,
    engine::TimedThreadChoice* threads) {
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
    const auto step = [&] { return model.decodeEach(caches, tokens); };
    const std::vector<float> logits = threads ? stepOnTimedThreads(model, *threads, caches, step) : step();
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
