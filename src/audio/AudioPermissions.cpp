#include "audio/AudioPermissions.h"

#include <pulse/pulseaudio.h>

#include <QPointer>
#include <mutex>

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
  bool delivering = false;
  bool heard = false;
};

}  // namespace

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
    {
      std::scoped_lock guard(witness->lock);
      witness->delivering = true;
    }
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
  // A monitor stream delivers its first audio a while after it connects
  // (about 1.5 s on a null sink): a chime played before that is never heard.
  for (int check = 0; check < 24; ++check) {
    {
      std::scoped_lock guard(witness->lock);
      if (witness->delivering) break;
    }
    co_await Clock::shared().sleep(Milliseconds(100));
  }
  ChimePlayer player;
  {
    std::scoped_lock guard(g_chimeLock);
    player = g_chimePlayer;
  }
  // Without a chime nothing can be heard, and the probe answers no.
  if (player) player(0.06);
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
