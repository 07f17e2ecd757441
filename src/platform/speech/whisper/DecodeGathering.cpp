#include "platform/speech/whisper/DecodeGathering.h"

#include "platform/speech/whisper/WindowsStep.h"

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
  std::vector<WindowDecoding*> decodings;
  for (Request* request : decoding) decodings.push_back(request->decoding.get());
  const auto ended = [&](size_t i) {
    Request& request = *decoding[i];
    DecodedWindow decoded = request.decoding->finish();
    request.decoding.reset();
    hand(request, std::move(decoded), nullptr);
  };
  const auto failed = [&](const std::vector<size_t>& fed, std::exception_ptr error) {
    for (const size_t i : fed) {
      decoding[i]->decoding.reset();
      hand(*decoding[i], std::nullopt, error);
    }
  };
  std::vector<Request*> going;
  for (const size_t i : stepWindowsTogether(m_bundle.model, decodings, ended, failed, &m_stepThreads)) going.push_back(decoding[i]);
  decoding = std::move(going);
}

}  // namespace brevio::whisper
