#include "platform/speech/whisper/EncodedWindowMemo.h"

#include "platform/speech/whisper/WhisperModel.h"

namespace brevio::whisper {

std::vector<float> EncodedWindowMemo::encode(const WhisperModel& model, const std::vector<float>& melWindow,
                                             const CancellationToken& cancelled) {
  {
    const std::lock_guard lock(m_mutex);
    if (!m_encoded.empty() && m_window == melWindow) return m_encoded;
  }
  // Encoded outside the lock: a live window and a final pass may encode at once.
  std::vector<float> encoded = model.encode(melWindow, cancelled);
  if (encoded.empty()) return encoded;
  const std::lock_guard lock(m_mutex);
  m_window = melWindow;
  m_encoded = encoded;
  return encoded;
}

}  // namespace brevio::whisper
