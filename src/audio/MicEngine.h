#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "audio/AudioCaptureRing.h"
#include "audio/MicState.h"

namespace brevio {

// The microphone's capture engine: bound to one source, it delivers
// interleaved Float32 buffers in the source's own rate and channel count to
// its tap. A running recording replaces it when the microphone path breaks.
class MicEngine {
 public:
  struct Format {
    double sampleRate = 0;
    int channels = 0;
    bool isFloat32 = true;
  };
  // Runs on the capture thread: copy and return.
  using Tap = std::function<void(std::span<const AudioBufferView> buffers, long frames)>;

  virtual ~MicEngine() = default;

  // Binds the engine to a source (by name); none follows the server's default.
  virtual std::optional<QString> setDevice(const std::optional<QString>& sourceName) = 0;
  virtual std::optional<Format> inputFormat() = 0;
  virtual void installTap(Tap tap) = 0;
  virtual void removeTap() = 0;
  virtual std::optional<QString> start() = 0;  // an error text when it did not start
  virtual void stop() = 0;
  virtual void pause() = 0;
  virtual bool isRunning() const = 0;
  virtual std::optional<std::uint32_t> currentDevice() = 0;
  // What the sound server says of the source recorded now; none when the
  // engine cannot tell. Asks the server: not for the capture thread.
  virtual std::optional<MicSourceState> sourceState() { return std::nullopt; }
  // Called from the capture thread when the server moves or ends the stream.
  virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};

using MicEngineFactory = std::function<std::shared_ptr<MicEngine>()>;

// The engine on the sound server: a record stream on the bound source.
std::shared_ptr<MicEngine> makePulseMicEngine();

}  // namespace brevio
