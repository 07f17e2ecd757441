#pragma once

#include "platform/speech/whisper/TemperatureFallback.h"

namespace brevio::whisper {

// What the guard on the text before as prompt knows of the window.
struct GuardedWindow {
  const std::vector<VoicedSpan>& stretches;  // its voice
  bool opensAfterQuiet = false;              // it opens on the voice after a long quiet stretch
};

// decodeAtTemperatures, guarded when asked: a window prompted with the text
// before it whose reading shows the prompt at fault is read again prompted
// with the prompt tokens alone (PreviousTextPrompt.h). A window after a long
// quiet stretch is read both ways, and keeps the reading surer that it is
// speech: after the quiet, the model's sense of speech is what loses short
// closings, and the prompt sways it either way. The window's later decodes go
// with the prompt it keeps.
FallbackOutcome decodeWithFallback(const WhisperBundle& bundle, const std::shared_ptr<const CrossKeyValues>& audio,
                                   const GuardedWindow& guarded, WindowOptions& windowOptions,
                                   const std::vector<float>& temperatures, const DecodingOptions& options, int seek,
                                   const WindowDecode& decode);

// The lowest mean log-probability of the tokens of a sentence (the text
// between two timestamps) of the window, of sentences of three tokens or more.
float weakestSentence(const WhisperBundle& bundle, const DecodedWindow& window);

}  // namespace brevio::whisper
