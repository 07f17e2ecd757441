#include "audio/WavePlayer.h"

#include "audio/PulseContext.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <thread>

namespace brevio {
namespace {

// Byte by byte rather than through a copy from the array's data: the
// compiler cannot see that the callers checked the length, and warns of a
// read past the one byte an empty array holds.
quint32 littleEndianAt(const QByteArray& bytes, qsizetype at, int width) {
  quint32 value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<uchar>(bytes.at(at + i));
  return value;
}

quint32 u32At(const QByteArray& bytes, qsizetype at) { return littleEndianAt(bytes, at, 4); }

quint16 u16At(const QByteArray& bytes, qsizetype at) { return static_cast<quint16>(littleEndianAt(bytes, at, 2)); }

// Writes the samples, then waits until they have played or the player is
// dropped, which cuts the sound off.
void playOnDefaultOutput(WaveSamples wave, float volume, std::shared_ptr<std::atomic<bool>> stop) {
  auto context = PulseContext::shared();
  if (!context) return;
  for (float& sample : wave.samples) sample *= volume;
  pa_sample_spec sampleFormat;
  sampleFormat.format = PA_SAMPLE_FLOAT32LE;
  sampleFormat.rate = static_cast<uint32_t>(wave.sampleRate);
  sampleFormat.channels = static_cast<uint8_t>(wave.channels);
  pa_stream* stream = nullptr;
  {
    PulseLock guard(*context);
    stream = pa_stream_new(context->context(), "Tavlin chime", &sampleFormat, nullptr);
    if (!stream) return;
    pa_stream_set_state_callback(
        stream, [](pa_stream*, void* data) { static_cast<PulseContext*>(data)->signal(); }, context.get());
    if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_unref(stream);
      return;
    }
    while (pa_stream_get_state(stream) != PA_STREAM_READY) {
      if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        return;
      }
      context->wait();
    }
    pa_stream_write(stream, wave.samples.data(), wave.samples.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
  }
  const auto length = std::chrono::milliseconds(
      qint64(1000.0 * double(wave.samples.size()) / double(wave.sampleRate * wave.channels)) + 250);
  const auto end = std::chrono::steady_clock::now() + length;
  while (std::chrono::steady_clock::now() < end && !stop->load())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  PulseLock guard(*context);
  // A stream whose server has gone answers the flush with no operation.
  if (stop->load()) {
    if (pa_operation* flush = pa_stream_flush(stream, nullptr, nullptr)) pa_operation_unref(flush);
  }
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

}  // namespace

std::optional<WaveSamples> decodePcmWave(const QByteArray& wave) {
  if (wave.size() < 12 || !wave.startsWith("RIFF") || wave.mid(8, 4) != "WAVE") return std::nullopt;
  std::optional<WaveSamples> decoded;
  int bits = 0;
  int format = 0;
  WaveSamples result;
  qsizetype at = 12;
  while (at + 8 <= wave.size()) {
    const QByteArray id = wave.mid(at, 4);
    const qsizetype size = u32At(wave, at + 4);
    const qsizetype body = at + 8;
    if (size > wave.size() - body) return std::nullopt;
    if (id == "fmt " && size >= 16) {
      format = u16At(wave, body);
      result.channels = u16At(wave, body + 2);
      result.sampleRate = int(u32At(wave, body + 4));
      bits = u16At(wave, body + 14);
    } else if (id == "data") {
      if (format != 1 || bits != 16 || result.channels < 1 || result.channels > 8 || result.sampleRate < 1000 ||
          result.sampleRate > 192000)
        return std::nullopt;
      result.samples.reserve(std::size_t(size / 2));
      for (qsizetype i = 0; i + 1 < size; i += 2)
        result.samples.push_back(float(qint16(u16At(wave, body + i))) / 32767.0f);
      decoded = std::move(result);
      break;
    }
    at = body + size + (size % 2);
  }
  return decoded;
}

std::unique_ptr<WavePlayer> WavePlayer::play(const QByteArray& wave, float volume) {
  std::optional<WaveSamples> samples = decodePcmWave(wave);
  if (!samples || !PulseContext::serverConfigured()) return nullptr;
  std::unique_ptr<WavePlayer> player(new WavePlayer());
  std::thread(playOnDefaultOutput, std::move(*samples), volume, player->m_stop).detach();
  return player;
}

WavePlayer::~WavePlayer() { m_stop->store(true); }

}  // namespace brevio
