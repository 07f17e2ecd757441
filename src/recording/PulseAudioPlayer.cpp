#include "recording/PulseAudioPlayer.h"

#include "audio/PulseContext.h"
#include "recording/AudioTrackReader.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <vector>

namespace brevio {

namespace {

constexpr pa_usec_t kBufferedMicros = 100'000;

void signalLoop(void* context) { static_cast<PulseContext*>(context)->signal(); }

class PlaybackStream {
 public:
  explicit PlaybackStream(PulseContext& context) : m_context(context) {}
  ~PlaybackStream() {
    if (!m_stream) return;
    PulseLock guard(m_context);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
  }
  PlaybackStream(const PlaybackStream&) = delete;
  PlaybackStream& operator=(const PlaybackStream&) = delete;

  // Under the loop's lock: connects and waits until the server took the
  // stream; false when it refused it.
  bool connect() {
    pa_sample_spec format;
    format.format = PA_SAMPLE_FLOAT32LE;
    format.rate = AudioTrackReader::kSampleRate;
    format.channels = 1;
    m_stream = pa_stream_new(m_context.context(), "Meeting playback", &format, nullptr);
    if (!m_stream) return false;
    pa_stream_set_state_callback(m_stream, [](pa_stream*, void* data) { signalLoop(data); }, &m_context);
    pa_stream_set_write_callback(m_stream, [](pa_stream*, size_t, void* data) { signalLoop(data); }, &m_context);
    pa_stream_set_latency_update_callback(m_stream, [](pa_stream*, void* data) { signalLoop(data); }, &m_context);
    // The server's default buffer holds seconds: the listener would wait
    // for them before the first sound, and again after each new start.
    pa_buffer_attr buffer;
    buffer.maxlength = uint32_t(-1);
    buffer.tlength = uint32_t(pa_usec_to_bytes(kBufferedMicros, &format));
    buffer.prebuf = uint32_t(-1);
    buffer.minreq = uint32_t(-1);
    buffer.fragsize = uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                         PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(m_stream, nullptr, &buffer, flags, nullptr, nullptr) < 0) return false;
    while (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
      if (!isGood()) return false;
      m_context.wait();
    }
    return true;
  }

  bool isGood() const { return PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)); }
  size_t writableSamples() const { return pa_stream_writable_size(m_stream) / sizeof(float); }
  void write(const float* samples, size_t count) {
    pa_stream_write(m_stream, samples, count * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
  }
  // The seconds the speaker has played; 0 until the server told.
  double playedSeconds() const {
    pa_usec_t micros = 0;
    return pa_stream_get_time(m_stream, &micros) == 0 ? double(micros) / 1e6 : 0;
  }
  pa_operation* drain() { return pa_stream_drain(m_stream, [](pa_stream*, int, void* data) { signalLoop(data); }, &m_context); }

 private:
  PulseContext& m_context;
  pa_stream* m_stream = nullptr;
};

// Decodes and writes just ahead of the speaker until the track ends or the
// player ends the run. The loop's lock is held only around the server's
// calls, never while decoding.
void playRun(const std::shared_ptr<PulseAudioPlayer::Run>& run) {
  const auto context = PulseContext::serverConfigured() ? PulseContext::shared() : nullptr;
  auto reader = AudioTrackReader::open(run->file);
  if (!context || !reader || !reader->seek(run->from)) return;
  PlaybackStream stream(*context);
  {
    PulseLock guard(*context);
    if (!stream.connect()) return;
  }
  std::vector<float> pending;
  bool decoded = false;
  while (!run->stop.load()) {
    size_t wanted = 0;
    {
      PulseLock guard(*context);
      if (!stream.isGood()) return;
      run->played.store(stream.playedSeconds());
      wanted = stream.writableSamples();
      if (wanted == 0 && !run->stop.load()) {
        context->wait();
        continue;
      }
    }
    while (!decoded && pending.size() < wanted) decoded = !reader->read(&pending);
    if (pending.empty() && decoded) break;
    PulseLock guard(*context);
    const size_t count = std::min(pending.size(), stream.writableSamples());
    if (count == 0) continue;
    stream.write(pending.data(), count);
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(count));
  }
  PulseLock guard(*context);
  pa_operation* draining = run->stop.load() ? nullptr : stream.drain();
  while (draining && pa_operation_get_state(draining) == PA_OPERATION_RUNNING && !run->stop.load() && stream.isGood()) {
    run->played.store(stream.playedSeconds());
    context->wait();
  }
  if (!draining) return;
  if (pa_operation_get_state(draining) == PA_OPERATION_DONE) run->played.store(reader->duration() - run->from);
  pa_operation_unref(draining);
}

}  // namespace

std::unique_ptr<PulseAudioPlayer> PulseAudioPlayer::open(const QString& file) {
  const auto reader = AudioTrackReader::open(file);
  if (!reader) return nullptr;
  return std::unique_ptr<PulseAudioPlayer>(new PulseAudioPlayer(file, reader->duration()));
}

PulseAudioPlayer::~PulseAudioPlayer() { endRun(); }

double PulseAudioPlayer::currentTime() const {
  if (!m_run) return m_position;
  return std::min(m_run->from + m_run->played.load(), m_duration);
}

void PulseAudioPlayer::setCurrentTime(double seconds) {
  const bool playing = isPlaying();
  endRun();
  m_position = std::clamp(seconds, 0.0, m_duration);
  if (playing) startRun(m_position);
}

void PulseAudioPlayer::play() {
  if (isPlaying()) return;
  const double at = endRun();
  // Playing again after the end starts the recording over.
  startRun(at >= m_duration - 0.05 ? 0 : at);
}

void PulseAudioPlayer::pause() { m_position = endRun(); }

void PulseAudioPlayer::stop() {
  endRun();
  m_position = 0;
}

bool PulseAudioPlayer::isPlaying() const { return m_run && !m_run->ended.load(); }

void PulseAudioPlayer::startRun(double from) {
  m_position = from;
  m_run = std::make_shared<Run>();
  m_run->file = m_file;
  m_run->from = from;
  m_thread = std::thread([run = m_run] {
    playRun(run);
    run->ended.store(true);
  });
}

double PulseAudioPlayer::endRun() {
  if (!m_run) return m_position;
  const double reached = currentTime();
  m_run->stop.store(true);
  if (PulseContext::serverConfigured()) {
    if (const auto context = PulseContext::shared()) {
      PulseLock guard(*context);
      context->signal();
    }
  }
  if (m_thread.joinable()) m_thread.join();
  m_run.reset();
  m_position = reached;
  return reached;
}

}  // namespace brevio
