#include "platform/speech/whisper/DecodeGathering.h"

#include "platform/speech/whisper/BatchedDecoder.h"

namespace brevio::whisper {

DecodeGathering::DecodeGathering(const WhisperBundle& bundle, int walkers) : m_bundle(bundle), m_walkers(walkers) {}

DecodedWindow DecodeGathering::decode(const std::shared_ptr<const CrossKeyValues>& audio, const WindowOptions& options) {
  Request request{audio, options, std::nullopt, nullptr};
  std::unique_lock lock(m_mutex);
  m_waiting.push_back(&request);
  decodeIfAllWait();
  m_decoded.wait(lock, [&] { return request.decoded || request.error; });
  if (request.error) std::rethrow_exception(request.error);
  return std::move(*request.decoded);
}

void DecodeGathering::leave() {
  const std::lock_guard lock(m_mutex);
  --m_walkers;
  decodeIfAllWait();
}

void DecodeGathering::decodeIfAllWait() {
  if (m_waiting.empty() || static_cast<int>(m_waiting.size()) < m_walkers) return;
  // Every other walker waits on this lock's condition: none asks meanwhile.
  std::vector<BatchedWindow> windows;
  for (const Request* request : m_waiting)
    windows.push_back({request->audio, request->options, {request->options.temperature}, request->options.seed});
  try {
    // One attempt each: the walkers run their own temperature fallback.
    const FallbackTest once = [](size_t, const DecodedWindow&) { return false; };
    std::vector<std::vector<DecodedWindow>> attempts =
        decodeWindowsTogether(m_bundle, windows, once, static_cast<int>(windows.size()));
    for (size_t i = 0; i < m_waiting.size(); ++i) m_waiting[i]->decoded = std::move(attempts[i].front());
  } catch (...) {
    for (Request* request : m_waiting) request->error = std::current_exception();
  }
  m_waiting.clear();
  m_decoded.notify_all();
}

}  // namespace brevio::whisper
