#include "audio/AudioPermissions.h"

#include <pulse/pulseaudio.h>

#include <QPointer>
#include <cmath>
#include <mutex>
#include <thread>

#include "audio/AudioInputDevices.h"
#include "audio/AudioLog.h"
#include "audio/PulseContext.h"
#include "audio/SystemAudioTap.h"
#include "platform/core/Clock.h"
#include "platform/core/SerialExecutor.h"
#include "platform/core/UserDefaults.h"

namespace brevio {
namespace {

std::mutex g_chimeLock;
AudioPermissions::ChimePlayer g_chimePlayer;

SerialExecutor& permissionQueue() {
  static SerialExecutor* queue = new SerialExecutor(QStringLiteral("in.corvellan.Brevio.audio.permissions"));
  return *queue;
}

struct AudibleWitness {
  std::mutex lock;
  bool heard = false;
};

std::vector<float> chimeSamples(double volume, int rate) {
  // Two notes (E6 then A6), 0.85 s in all, with short fades so nothing clicks.
  const int total = static_cast<int>(0.85 * rate);
  std::vector<float> samples(static_cast<std::size_t>(total));
  for (int i = 0; i < total; ++i) {
    const double t = double(i) / rate;
    const double frequency = t < 0.3 ? 1318.5 : 1760.0;
    const double local = t < 0.3 ? t : t - 0.3;
    const double length = t < 0.3 ? 0.3 : 0.55;
    const double envelope = std::min(1.0, local / 0.01) * std::exp(-3.0 * local / length);
    samples[static_cast<std::size_t>(i)] = static_cast<float>(volume * envelope * std::sin(2 * M_PI * frequency * t));
  }
  return samples;
}

}  // namespace

void playChimeOnDefaultOutput(double volume) {
  // Plays from its own thread: the stream lives until the chime has played.
  std::thread([volume] {
    auto context = PulseContext::serverConfigured() ? PulseContext::shared() : nullptr;
    if (!context) return;
    constexpr int kRate = 48000;
    const auto samples = chimeSamples(volume, kRate);
    pa_sample_spec sampleSpec;
    sampleSpec.format = PA_SAMPLE_FLOAT32LE;
    sampleSpec.rate = kRate;
    sampleSpec.channels = 1;
    pa_stream* stream = nullptr;
    {
      PulseLock guard(*context);
      stream = pa_stream_new(context->context(), "Tavlin chime", &sampleSpec, nullptr);
      if (!stream) return;
      pa_stream_set_state_callback(
          stream, [](pa_stream*, void* data) { static_cast<PulseContext*>(data)->signal(); }, context.get());
      if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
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
      pa_stream_write(stream, samples.data(), samples.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    PulseLock guard(*context);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }).detach();
}

void AudioPermissions::setChimePlayer(ChimePlayer player) {
  std::scoped_lock guard(g_chimeLock);
  g_chimePlayer = std::move(player);
}

bool AudioPermissions::microphoneReachable() {
  if (!PulseContext::serverConfigured() || !PulseContext::shared()) return false;
  return AudioInputDevices::defaultInputDevice().has_value() || !AudioInputDevices::available().empty();
}

QCoro::Task<bool> AudioPermissions::requestMicrophone() {
  co_return co_await permissionQueue().run([] { return microphoneReachable(); });
}

void AudioPermissions::resumePendingRequest() {
  UserDefaults& defaults = UserDefaults::standard();
  if (!defaults.boolean(QLatin1String(kPendingMicRequestKey))) return;
  defaults.remove(QLatin1String(kPendingMicRequestKey));
  // There is no settings pane to send the user to: the answer is logged.
  [](void) -> QCoro::Task<void> {
    const bool granted = co_await requestMicrophone();
    if (!granted) qCWarning(lcAudio) << "audio: no microphone is reachable after the relaunch";
  }();
}

QCoro::Task<bool> AudioPermissions::probeSystemAudio() {
  auto tap = SystemAudioTap::make();
  auto witness = std::make_shared<AudibleWitness>();
  tap->setOnSamples([witness](const std::vector<float>& samples) {
    for (float s : samples) {
      if (!(s == 0.0f)) {
        std::scoped_lock guard(witness->lock);
        witness->heard = true;
        return;
      }
    }
  });
  try {
    tap->start();
  } catch (const SystemAudioTap::TapError&) {
    co_return false;
  }
  ChimePlayer player;
  {
    std::scoped_lock guard(g_chimeLock);
    player = g_chimePlayer;
  }
  if (player) {
    player(0.06);
  } else {
    playChimeOnDefaultOutput(0.06);
  }
  bool heard = false;
  for (int check = 0; check < 24; ++check) {
    co_await Clock::shared().sleep(Milliseconds(100));
    std::scoped_lock guard(witness->lock);
    heard = witness->heard;
    if (heard) break;
  }
  tap->stop();
  if (heard) {
    UserDefaults::standard().set(QLatin1String(kSystemAudioGrantedKey), true);
  } else {
    UserDefaults::standard().remove(QLatin1String(kSystemAudioGrantedKey));
  }
  co_return heard;
}

}  // namespace brevio
