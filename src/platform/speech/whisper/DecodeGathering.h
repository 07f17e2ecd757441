#pragma once

#include "platform/speech/engine/TimedThreadChoice.h"
#include "platform/speech/whisper/WhisperDecoder.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brevio::whisper {

// Window decodes asked for by several walkers (threads each reading its own
// part of a recording), decoded together by a thread of its own: each step
// feeds one token of every window in hand through one product per weight
// matrix (WhisperModel::decodeEach), so that the step reads the decoder once
// for all of them; a window asked for joins at the next step, and one whose
// text is over goes back to its walker at once, which meanwhile encodes its
// next window. Each decode gives what decodeWindow gives that window alone,
// so what a walker reads does not depend on what it was decoded beside.
class DecodeGathering {
 public:
  // At most `batchSize` windows are stepped at once; more wait their turn.
  DecodeGathering(const WhisperBundle& bundle, int batchSize);
  ~DecodeGathering();
  DecodeGathering(const DecodeGathering&) = delete;
  DecodeGathering& operator=(const DecodeGathering&) = delete;

  // Blocks until this window is decoded.
  DecodedWindow decode(const std::shared_ptr<const CrossKeyValues>& audio, const WindowOptions& options);

 private:
  struct Request {
    std::shared_ptr<const CrossKeyValues> audio;
    WindowOptions options;
    std::unique_ptr<WindowDecoding> decoding;
    std::optional<DecodedWindow> decoded;
    std::exception_ptr error;
  };

  void serve();
  // Feeds every window in hand its chosen token; ends those whose text is over.
  void step(std::vector<Request*>& decoding);
  void hand(Request& request, std::optional<DecodedWindow> decoded, std::exception_ptr error);

  const WhisperBundle& m_bundle;
  const int m_batchSize;
  std::mutex m_mutex;
  std::condition_variable m_asked;
  std::condition_variable m_decoded;
  std::vector<Request*> m_waiting;
  bool m_stopping = false;
  engine::TimedThreadChoice m_stepThreads;  // the server's alone
  std::thread m_server;
};

}  // namespace brevio::whisper
