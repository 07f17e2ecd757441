#include "platform/speech/whisper/EncodedWindowMemo.h"

#include "platform/speech/whisper/WhisperModel.h"
#include "platform/speech/whisper/WindowsLog.h"

#include <algorithm>

namespace brevio::whisper {

std::vector<float> EncodedWindowMemo::encode(const WhisperModel& model, const std::vector<float>& melWindow,
                                             const CancellationToken& cancelled) {
  {
    const std::lock_guard lock(m_mutex);
    const auto kept = std::find_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry& entry) { return entry.window == melWindow; });
    if (kept != m_entries.end()) {
      std::rotate(m_entries.begin(), kept, kept + 1);
      return m_entries.front().encoded;
    }
  }
  // Encoded outside the lock: a live window and a final pass may encode at once.
  std::vector<float> encoded = model.encode(melWindow, cancelled);
  const std::lock_guard lock(m_mutex);
  ++m_encodings;
  if (encoded.empty()) return encoded;
  qCDebug(lcWhisperWindows).noquote() << QStringLiteral("encoder pass %1").arg(m_encodings);
  // Another caller may have encoded the same window meanwhile: keep it once.
  if (std::none_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.window == melWindow; }))
    m_entries.push_front({melWindow, encoded});
  if (m_entries.size() > kKeptWindows) m_entries.pop_back();
  return encoded;
}

std::size_t EncodedWindowMemo::encodings() const {
  const std::lock_guard lock(m_mutex);
  return m_encodings;
}

}  // namespace brevio::whisper
