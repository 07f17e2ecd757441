#pragma once

#include "platform/speech/whisper/WhisperDecoder.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace brevio::whisper {

// Window decodes asked for by several walkers (threads each reading its own
// part of a recording), gathered and decoded together: once every walker
// still reading waits for a decode, the last to ask decodes them all in one
// batch (decodeWindowsTogether) and each walker goes on with its own. Each
// decode gives what decodeWindow gives that window alone, so what a walker
// reads does not depend on who it was batched with.
class DecodeGathering {
 public:
  DecodeGathering(const WhisperBundle& bundle, int walkers);

  // Blocks until this window is decoded with the others waiting then.
  DecodedWindow decode(const std::shared_ptr<const CrossKeyValues>& audio, const WindowOptions& options);

  // A walker that asks for no more decodes: the rest no longer wait for it.
  void leave();

 private:
  struct Request {
    std::shared_ptr<const CrossKeyValues> audio;
    WindowOptions options;
    std::optional<DecodedWindow> decoded;
    std::exception_ptr error;
  };

  // Decodes the waiting requests when every walker still reading waits.
  void decodeIfAllWait();

  const WhisperBundle& m_bundle;
  std::mutex m_mutex;
  std::condition_variable m_decoded;
  int m_walkers = 0;
  std::vector<Request*> m_waiting;
};

}  // namespace brevio::whisper
