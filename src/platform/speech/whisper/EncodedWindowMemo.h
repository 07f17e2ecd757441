#pragma once

#include "platform/core/Cancellation.h"

#include <memory>
#include <mutex>
#include <vector>

namespace brevio::whisper {

class WhisperModel;

// The encoder's output for the last window it was given. A dictation take
// whose language is not yet known has its window encoded for the language
// token and then again for its text; the memo makes the second encoding a
// lookup. One entry: the window is compared whole, so only the very same
// audio is answered from it.
class EncodedWindowMemo {
 public:
  // mel: [melBins][3000] → encoder output [1500][d], as WhisperModel::encode
  // (empty when cancelled, and then not kept).
  std::vector<float> encode(const WhisperModel& model, const std::vector<float>& melWindow,
                            const CancellationToken& cancelled = {});

 private:
  std::mutex m_mutex;
  std::vector<float> m_window;
  std::vector<float> m_encoded;
};

}  // namespace brevio::whisper
