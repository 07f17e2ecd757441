#include "audio/PulseRecordStream.h"

#include <pulse/pulseaudio.h>

namespace brevio {

PulseRecordStream::PulseRecordStream(std::shared_ptr<PulseContext> context) : m_context(std::move(context)) {}

PulseRecordStream::~PulseRecordStream() { stop(); }

void PulseRecordStream::setOnSamples(SamplesCallback callback) {
  PulseLock guard(*m_context);
  m_onSamples = std::move(callback);
}

void PulseRecordStream::setOnInterrupted(std::function<void(const QString&)> callback) {
  PulseLock guard(*m_context);
  m_onInterrupted = std::move(callback);
}

void PulseRecordStream::readCallback(pa_stream* stream, size_t, void* data) {
  auto* self = static_cast<PulseRecordStream*>(data);
  const void* samples = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &samples, &bytes) < 0) return;
    if (bytes == 0) return;
    // A hole (no data with a size) is skipped: the drain measures gaps by time.
    if (samples && self->m_onSamples && !self->m_corked.load()) {
      const long frameBytes = 4L * self->m_format.channels;
      self->m_onSamples(static_cast<const float*>(samples), static_cast<long>(bytes) / frameBytes);
    }
    pa_stream_drop(stream);
  }
}

void PulseRecordStream::stateCallback(pa_stream* stream, void* data) {
  auto* self = static_cast<PulseRecordStream*>(data);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_FAILED && self->m_running.exchange(false) && self->m_onInterrupted) {
    self->m_onInterrupted(QStringLiteral("the sound server ended the stream"));
  }
  self->m_context->signal();
}

void PulseRecordStream::movedCallback(pa_stream*, void* data) {
  auto* self = static_cast<PulseRecordStream*>(data);
  if (self->m_onInterrupted) self->m_onInterrupted(QStringLiteral("the stream was moved to another source"));
}

std::optional<QString> PulseRecordStream::start(const QString& sourceName, Format format, const QString& streamName) {
  stop();
  if (format.sampleRate <= 0 || format.channels <= 0 || format.channels > static_cast<int>(PA_CHANNELS_MAX)) {
    return QStringLiteral("no valid format (%1 Hz, %2 ch)").arg(format.sampleRate).arg(format.channels);
  }
  m_format = format;
  pa_sample_spec sampleSpec;
  sampleSpec.format = PA_SAMPLE_FLOAT32LE;
  sampleSpec.rate = static_cast<uint32_t>(format.sampleRate);
  sampleSpec.channels = static_cast<uint8_t>(format.channels);
  PulseLock guard(*m_context);
  const QByteArray name = streamName.toUtf8();
  m_stream = pa_stream_new(m_context->context(), name.constData(), &sampleSpec, nullptr);
  if (!m_stream) return QString::fromUtf8(pa_strerror(pa_context_errno(m_context->context())));
  if (m_monitoredSinkInput) pa_stream_set_monitor_stream(m_stream, *m_monitoredSinkInput);
  pa_stream_set_read_callback(m_stream, &PulseRecordStream::readCallback, this);
  pa_stream_set_state_callback(m_stream, &PulseRecordStream::stateCallback, this);
  pa_stream_set_moved_callback(m_stream, &PulseRecordStream::movedCallback, this);
  pa_buffer_attr attributes;
  attributes.maxlength = static_cast<uint32_t>(-1);
  attributes.tlength = static_cast<uint32_t>(-1);
  attributes.prebuf = static_cast<uint32_t>(-1);
  attributes.minreq = static_cast<uint32_t>(-1);
  // About 20 ms per read: the drain ticks every 50 ms.
  attributes.fragsize = static_cast<uint32_t>(format.sampleRate / 50 * format.channels * 4);
  const QByteArray device = sourceName.toUtf8();
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(m_stream, sourceName.isEmpty() ? nullptr : device.constData(), &attributes, flags) < 0) {
    const QString error = QString::fromUtf8(pa_strerror(pa_context_errno(m_context->context())));
    pa_stream_unref(m_stream);
    m_stream = nullptr;
    return error;
  }
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(m_stream);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) {
      const QString error = QString::fromUtf8(pa_strerror(pa_context_errno(m_context->context())));
      pa_stream_set_state_callback(m_stream, nullptr, nullptr);
      pa_stream_set_read_callback(m_stream, nullptr, nullptr);
      pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
      pa_stream_unref(m_stream);
      m_stream = nullptr;
      return error;
    }
    m_context->wait();
  }
  m_corked.store(false);
  m_running.store(true);
  return std::nullopt;
}

void PulseRecordStream::stop() {
  if (!m_stream) return;
  PulseLock guard(*m_context);
  m_running.store(false);
  pa_stream_set_state_callback(m_stream, nullptr, nullptr);
  pa_stream_set_read_callback(m_stream, nullptr, nullptr);
  pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
  pa_stream_disconnect(m_stream);
  pa_stream_unref(m_stream);
  m_stream = nullptr;
}

void PulseRecordStream::setCorked(bool corked) {
  if (!m_stream) return;
  PulseLock guard(*m_context);
  m_corked.store(corked);
  pa_operation* operation = pa_stream_cork(m_stream, corked ? 1 : 0, nullptr, nullptr);
  if (operation) pa_operation_unref(operation);
}

bool PulseRecordStream::isRunning() const { return m_running.load() && !m_corked.load(); }

std::optional<std::uint32_t> PulseRecordStream::deviceIndex() const {
  if (!m_stream) return std::nullopt;
  PulseLock guard(*m_context);
  const uint32_t index = pa_stream_get_device_index(m_stream);
  if (index == PA_INVALID_INDEX) return std::nullopt;
  return index;
}

}  // namespace brevio
