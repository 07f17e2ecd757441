#pragma once

// The earlier reading of the final pass, kept to compare with: the
// recording cut at pauses before anything is decoded, into stretches each
// read as the transcriber walks a recording, the windows of a round decoded
// together (decodeWindowsTogether).
#include "platform/speech/whisper/WhisperDecoder.h"
#include "platform/speech/whisper/WhisperTranscriber.h"

#include <QString>

#include <memory>
#include <vector>

namespace brevio::bench {

struct Window {
  double start = 0;
  double end = 0;
};

// The recording cut before anything is decoded, by the final pass's cutter
// (stretchesBetweenPauses) in the middle of pauses of half a second or
// more, each stretch at least 5 s long and, where a pause allows, at most 30 s.
std::vector<Window> windowsAtPauses(const std::vector<float>& samples);

// A window's cross-attention keys and values, encoded as the transcriber
// encodes a window that starts at its start and ends at its end.
std::shared_ptr<const whisper::CrossKeyValues> encodedWindow(const whisper::WhisperBundle& bundle,
                                                             const std::vector<float>& samples, const Window& window);

// The windows read in rounds, each as the transcriber walks a recording:
// in every round the window at the start of each stretch still to read (up
// to 30 s of it) is encoded, read for its language and decoded, `batchSize`
// together; the rest of the stretch goes into the next round from where the
// window's unfinished text starts, else from the window's end.
struct FixedReading {
  QString text;
  double encoding = 0;  // seconds in the encoder and the language readings
  double decoding = 0;  // seconds in the decoder
  size_t tokens = 0;    // fed to the decoder over all attempts
  int rounds = 0;
  size_t decodes = 0;   // windows decoded
  size_t ownBytes = 0;  // one window's keys and values
};

FixedReading readFixedWindows(const whisper::WhisperBundle& bundle, const std::vector<float>& samples,
                              const std::vector<Window>& windows, const DecodingOptions& options,
                              int batchSize);

}  // namespace brevio::bench
