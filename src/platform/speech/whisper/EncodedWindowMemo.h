#pragma once

#include "platform/core/Cancellation.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace brevio::whisper {

class WhisperModel;

// The encoder's output for the last few windows it was given. A window is
// often encoded for its language and then again for its text: a dictation
// take whose language is not yet known, a window read again part by part
// when a sentence in it reads as a guess, the parts of a window whose
// language changes. The memo makes every encoding after the first a lookup.
// A window is compared whole (its log-mel, frame for frame), so only the very
// same audio is answered from it and the text is what a fresh encoding gives.
class EncodedWindowMemo {
 public:
  // How many windows are kept: a window and the eight parts at most it is
  // read in between its pauses. Each costs its encoder output and its log-mel
  // (4 MB on base, 9 MB on large).
  static constexpr std::size_t kKeptWindows = 9;

  // mel: [melBins][3000] → encoder output [1500][d], as WhisperModel::encode
  // (empty when cancelled, and then not kept).
  std::vector<float> encode(const WhisperModel& model, const std::vector<float>& melWindow,
                            const CancellationToken& cancelled = {});

  // How many windows the encoder was run on (each lookup that missed).
  std::size_t encodings() const;

 private:
  struct Entry {
    std::vector<float> window;
    std::vector<float> encoded;
  };

  mutable std::mutex m_mutex;
  std::deque<Entry> m_entries;  // most recently used first
  std::size_t m_encodings = 0;
};

}  // namespace brevio::whisper
