#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "audio/PulseContext.h"

struct pa_stream;

namespace brevio {

// One record stream of 32-bit float samples on a named source. The read
// callback runs on the sound server's real-time loop thread: `onSamples`
// must copy and return, without locks that can block or allocation.
class PulseRecordStream {
 public:
  struct Format {
    int sampleRate = 0;
    int channels = 0;
  };
  using SamplesCallback = std::function<void(const float* interleaved, long frames)>;

  explicit PulseRecordStream(std::shared_ptr<PulseContext> context);
  ~PulseRecordStream();
  PulseRecordStream(const PulseRecordStream&) = delete;
  PulseRecordStream& operator=(const PulseRecordStream&) = delete;

  void setOnSamples(SamplesCallback callback);
  // Called on the loop thread when the stream fails or is moved to another
  // source by the server; the owner decides what to rebuild.
  void setOnInterrupted(std::function<void(const QString& why)> callback);

  // On a sink's monitor source, records only this one playback stream of
  // the sink; takes effect at the next start.
  void setMonitoredSinkInput(std::optional<std::uint32_t> sinkInput) { m_monitoredSinkInput = sinkInput; }

  // Connects and waits until the server confirms; an error text otherwise.
  std::optional<QString> start(const QString& sourceName, Format format, const QString& streamName);
  void stop();
  void setCorked(bool corked);
  bool isRunning() const;
  std::optional<std::uint32_t> deviceIndex() const;
  Format format() const { return m_format; }

 private:
  static void readCallback(pa_stream* stream, size_t bytes, void* self);
  static void stateCallback(pa_stream* stream, void* self);
  static void movedCallback(pa_stream* stream, void* self);

  std::shared_ptr<PulseContext> m_context;
  pa_stream* m_stream = nullptr;
  Format m_format;
  SamplesCallback m_onSamples;
  std::function<void(const QString&)> m_onInterrupted;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_corked{false};
  std::optional<std::uint32_t> m_monitoredSinkInput;
};

}  // namespace brevio
