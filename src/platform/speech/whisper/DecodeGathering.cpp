#include "platform/speech/whisper/DecodeGathering.h"

#include "platform/speech/engine/WorkerPool.h"

#include <algorithm>

namespace brevio::whisper {

DecodeGathering::DecodeGathering(const WhisperBundle& bundle, int batchSize)
    : m_bundle(bundle), m_batchSize(std::max(1, batchSize)), m_server([this] { serve(); }) {}

DecodeGathering::~DecodeGathering() {
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_asked.notify_all();
  m_server.join();
}

DecodedWindow DecodeGathering::decode(const std::shared_ptr<const CrossKeyValues>& audio, const WindowOptions& options) {
  Request request{audio, options, nullptr, std::nullopt, nullptr};
  std::unique_lock lock(m_mutex);
  m_waiting.push_back(&request);
  m_asked.notify_all();
  m_decoded.wait(lock, [&] { return request.decoded || request.error; });
  if (request.error) std::rethrow_exception(request.error);
  return std::move(*request.decoded);
}

void DecodeGathering::hand(Request& request, std::optional<DecodedWindow> decoded, std::exception_ptr error) {
  const std::lock_guard lock(m_mutex);
  request.decoded = std::move(decoded);
  request.error = error;
  m_decoded.notify_all();
}

void DecodeGathering::serve() {
  std::vector<Request*> decoding;
  while (true) {
    std::vector<Request*> joining;
    {
      std::unique_lock lock(m_mutex);
      m_asked.wait(lock, [&] { return m_stopping || !m_waiting.empty() || !decoding.empty(); });
      if (m_stopping && decoding.empty()) return;
      const size_t room = static_cast<size_t>(m_batchSize) - std::min(decoding.size(), static_cast<size_t>(m_batchSize));
      const size_t taken = std::min(room, m_waiting.size());
      joining.assign(m_waiting.begin(), m_waiting.begin() + static_cast<long>(taken));
      m_waiting.erase(m_waiting.begin(), m_waiting.begin() + static_cast<long>(taken));
    }
    for (Request* request : joining) {
      try {
        // The prompt is read alone: it is a single product of several rows.
        request->decoding = std::make_unique<WindowDecoding>(m_bundle, request->audio, request->options);
        decoding.push_back(request);
      } catch (...) {
        hand(*request, std::nullopt, std::current_exception());
      }
    }
    if (!decoding.empty()) step(decoding);
  }
}

void DecodeGathering::step(std::vector<Request*>& decoding) {
  std::vector<char> going(decoding.size());
  engine::parallelFor(static_cast<long>(decoding.size()), 1, [&](long from, long to) {
    for (long i = from; i < to; ++i) going[static_cast<size_t>(i)] = decoding[static_cast<size_t>(i)]->decoding->chooseNext();
  });
  std::vector<DecoderCache*> caches;
  std::vector<int> tokens;
  std::vector<Request*> fed;
  for (size_t i = 0; i < decoding.size(); ++i) {
    Request& request = *decoding[i];
    if (!going[i]) {
      DecodedWindow decoded = request.decoding->finish();
      request.decoding.reset();
      hand(request, std::move(decoded), nullptr);
      continue;
    }
    caches.push_back(&request.decoding->cache());
    tokens.push_back(request.decoding->chosen());
    fed.push_back(&request);
  }
  decoding = fed;
  if (caches.empty()) return;
  try {
    const std::vector<float> logits = m_bundle.model.decodeEach(caches, tokens);
    const size_t vocabulary = static_cast<size_t>(m_bundle.model.dimensions().vocabularySize);
    for (size_t i = 0; i < fed.size(); ++i) fed[i]->decoding->take(logits.data() + i * vocabulary);
  } catch (...) {
    for (Request* request : fed) {
      request->decoding.reset();
      hand(*request, std::nullopt, std::current_exception());
    }
    decoding.clear();
  }
}

}  // namespace brevio::whisper
