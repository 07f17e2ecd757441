#include "dictation/audio/DictationEnginePool.h"

#include "audio/AudioEngineGraveyard.h"
#include "audio/AudioInputDevices.h"
#include "audio/PulseContext.h"
#include "platform/core/Clock.h"
#include "dictation/DictationLog.h"
#include "platform/core/Log.h"
#include "platform/core/SerialExecutor.h"

#include <QStringList>

#include <algorithm>
#include <mutex>
#include <thread>

namespace brevio::DictationEnginePool {

namespace {

constexpr Milliseconds kWarmLifetime{1800 * 1000};

struct Warm {
  std::shared_ptr<MicEngine> engine;
  std::uint32_t device = 0;
  std::uint64_t epoch = 0;
  Milliseconds parkedAt{0};
};

struct State {
  std::optional<Warm> warm;
  std::uint64_t epoch = 0;
};

// Everything the pool's queue and the sound server's listener reach. Never
// destroyed: a device change may still be handled on the queue's thread
// while the process runs its static destructors at exit.
struct Shared {
  std::mutex stateLock;
  State state;

  std::mutex hookLock;
  std::function<void()> bluetoothHook;

  std::mutex makerLock;
  MicEngineFactory maker;

  std::mutex watchLock;
  bool watching = false;  // once per process, or again after resetForTesting
  int watchListener = 0;
  std::mutex snapshotLock;
  DeviceSnapshot lastSnapshot;

  std::mutex retirerLock;
  std::function<void(std::shared_ptr<MicEngine>)> retirer;
};

Shared& shared() {
  static Shared* instance = new Shared();
  return *instance;
}

SerialExecutor& poolQueue() {
  static SerialExecutor* queue = new SerialExecutor(QStringLiteral("in.corvellan.Brevio.dictation-engine-pool"));
  return *queue;
}

void retire(std::shared_ptr<MicEngine> engine) {
  if (!engine) return;
  std::function<void(std::shared_ptr<MicEngine>)> retirer;
  {
    std::scoped_lock guard(shared().retirerLock);
    retirer = shared().retirer;
  }
  if (retirer) {
    retirer(std::move(engine));
  } else {
    AudioEngineGraveyard::retire(std::move(engine));
  }
}

bool isBluetooth(std::uint32_t transport) {
  return transport == Transport::bluetooth || transport == Transport::bluetoothLE;
}

std::uint32_t transportOfDevice(std::uint32_t id) {
  for (const AudioInputDevice& device : AudioInputDevices::inputDevices()) {
    if (device.id == id) return device.transport;
  }
  return 0;
}

QString labelsOf(const QStringList& uids, const DeviceSnapshot& snapshot) {
  QStringList labels;
  for (const QString& uid : uids) labels << transportLabel(snapshot.devices.at(uid).second);
  labels.sort();
  return labels.join(QStringLiteral(", "));
}

}  // namespace

void prewarm() {
  std::thread([] { PulseContext::shared(); }).detach();
}

void watchDevices() {
  std::scoped_lock watch(shared().watchLock);
  if (shared().watching) return;
  shared().watching = true;
  poolQueue().post([] {
    DeviceSnapshot first = deviceSnapshot();
    std::scoped_lock guard(shared().snapshotLock);
    shared().lastSnapshot = std::move(first);
  });
  poolQueue().drain();
  // Every connection the process makes tells the listener, later ones too.
  shared().watchListener = PulseContext::addChangeListener([](PulseContext::Change) { poolQueue().post(devicesChanged); });
  if (!PulseContext::shared()) {
    qCCritical(lcDictation).noquote()
        << QStringLiteral(
               "dictation: could not watch the audio devices (status %1) — until a sound server answers, the warm "
               "engine only expires by age")
               .arg(-1);
  }
}

std::shared_ptr<MicEngine> take(std::optional<std::uint32_t> device) {
  watchDevices();
  std::shared_ptr<MicEngine> handed;
  std::shared_ptr<MicEngine> removed;
  bool tooOld = false;
  {
    std::scoped_lock guard(shared().stateLock);
    if (shared().state.warm) {
      Warm warm = std::move(*shared().state.warm);
      shared().state.warm.reset();
      const bool matches = device && warm.device == *device && warm.epoch == shared().state.epoch;
      if (matches && Clock::shared().monotonic() - warm.parkedAt < kWarmLifetime) {
        handed = std::move(warm.engine);
      } else {
        tooOld = matches;
        removed = std::move(warm.engine);
      }
    }
  }
  retire(std::move(removed));
  if (tooOld) qCInfo(lcDictation).noquote() << "dictation: the warm mic engine is too old — building a fresh one";
  return handed;
}

void park(std::shared_ptr<MicEngine> engine, std::uint32_t device, std::uint64_t epoch) {
  std::shared_ptr<MicEngine> previous;
  bool stale = false;
  {
    std::scoped_lock guard(shared().stateLock);
    if (epoch == shared().state.epoch) {
      if (shared().state.warm) previous = std::move(shared().state.warm->engine);
      shared().state.warm = Warm{std::move(engine), device, epoch, Clock::shared().monotonic()};
    } else {
      stale = true;
    }
  }
  retire(std::move(previous));
  if (stale) {
    retire(std::move(engine));
    qCInfo(lcDictation).noquote()
        << "dictation: not keeping the mic engine warm — the audio devices changed during the take";
  }
}

void drop(const QString& reason) {
  std::shared_ptr<MicEngine> removed;
  {
    std::scoped_lock guard(shared().stateLock);
    shared().state.epoch += 1;
    if (shared().state.warm) removed = std::move(shared().state.warm->engine);
    shared().state.warm.reset();
  }
  if (!removed) return;
  retire(std::move(removed));
  qCInfo(lcDictation).noquote() << QStringLiteral("dictation: dropped the warm mic engine — %1").arg(reason);
}

std::uint64_t epoch() {
  std::scoped_lock guard(shared().stateLock);
  return shared().state.epoch;
}

bool holdsWarmEngine() {
  std::scoped_lock guard(shared().stateLock);
  return shared().state.warm.has_value();
}

void setBluetoothDefaultHook(std::function<void()> hook) {
  std::scoped_lock guard(shared().hookLock);
  shared().bluetoothHook = std::move(hook);
}

std::shared_ptr<MicEngine> makeEngine() {
  MicEngineFactory maker;
  {
    std::scoped_lock guard(shared().makerLock);
    maker = shared().maker;
  }
  return maker ? maker() : makePulseMicEngine();
}

void setEngineMaker(MicEngineFactory maker) {
  std::scoped_lock guard(shared().makerLock);
  shared().maker = std::move(maker);
}

DeviceSnapshot deviceSnapshot() {
  DeviceSnapshot snapshot;
  for (const AudioInputDevice& device : AudioInputDevices::available()) {
    snapshot.devices[device.uid] = {device.id, device.transport};
  }
  // The sound server numbers sources from 0: every index is a device.
  snapshot.defaultInput = AudioInputDevices::defaultInputDevice();
  if (snapshot.defaultInput) snapshot.defaultTransport = transportOfDevice(*snapshot.defaultInput);
  return snapshot;
}

void devicesChanged() {
  const DeviceSnapshot fresh = deviceSnapshot();
  DeviceSnapshot old;
  {
    std::scoped_lock guard(shared().snapshotLock);
    if (fresh == shared().lastSnapshot) return;
    old = std::exchange(shared().lastSnapshot, fresh);
  }
  qCInfo(lcDictation).noquote()
      << QStringLiteral("dictation: audio devices changed (%1) — new warm-engine epoch").arg(describeChange(old, fresh));
  drop(QStringLiteral("the audio devices changed"));
  if (!isBluetooth(old.defaultTransport) && isBluetooth(fresh.defaultTransport)) {
    std::function<void()> hook;
    {
      std::scoped_lock guard(shared().hookLock);
      hook = shared().bluetoothHook;
    }
    if (hook) hook();
  }
}

QString transportLabel(std::uint32_t transport) {
  using namespace Transport;
  if (transport == 0) return QStringLiteral("none");
  if (isBluetooth(transport)) return QStringLiteral("bluetooth");
  if (transport == builtIn) return QStringLiteral("built-in");
  if (transport == continuityWired || transport == continuityWireless) return QStringLiteral("iphone");
  if (transport == aggregate) return QStringLiteral("aggregate");
  if (transport == usb) return QStringLiteral("usb");
  if (transport == virtualDevice) return QStringLiteral("virtual");
  return QStringLiteral("other");
}

QString describeChange(const DeviceSnapshot& from, const DeviceSnapshot& to) {
  QStringList added;
  QStringList removed;
  for (const auto& [uid, device] : to.devices) {
    if (!from.devices.contains(uid)) added << uid;
  }
  for (const auto& [uid, device] : from.devices) {
    if (!to.devices.contains(uid)) removed << uid;
  }
  QStringList parts;
  if (!added.isEmpty()) parts << QStringLiteral("added ") + labelsOf(added, to);
  if (!removed.isEmpty()) parts << QStringLiteral("removed ") + labelsOf(removed, from);
  if (from.defaultInput != to.defaultInput) {
    parts << QStringLiteral("default input ") + transportLabel(from.defaultTransport) + QStringLiteral(" → ") +
                 transportLabel(to.defaultTransport);
  }
  return parts.isEmpty() ? QStringLiteral("same devices under new ids") : parts.join(QStringLiteral("; "));
}

std::optional<std::uint32_t> automaticInput() {
  const auto defaultInput = AudioInputDevices::defaultInputDevice();
  if (!defaultInput) return std::nullopt;
  if (!isBluetooth(transportOfDevice(*defaultInput))) return defaultInput;
  if (const auto builtIn = AudioInputDevices::builtInMicrophone()) return builtIn;
  qCInfo(lcDictation).noquote()
      << "dictation: default input is Bluetooth but this computer has no built-in mic — keeping it";
  return std::nullopt;
}

bool pointInput(std::uint32_t device, MicEngine& engine, const QString& reason) {
  const auto uid = AudioInputDevices::uidOf(device);
  const std::optional<QString> error =
      uid ? engine.setDevice(*uid) : std::optional<QString>(QStringLiteral("the device is gone"));
  if (error) {
    qCCritical(lcDictation).noquote()
        << QStringLiteral("dictation: could not point the input at device %1: %2").arg(device).arg(*error);
    return false;
  }
  const auto name = AudioInputDevices::nameOf(device);
  const QString shown = name && !name->isEmpty() ? *name : QStringLiteral("device %1").arg(device);
  qCInfo(lcDictation).noquote() << QStringLiteral("dictation: mic set to %1 (%2)").arg(shown, reason);
  return true;
}

void setRetirer(std::function<void(std::shared_ptr<MicEngine>)> retirer) {
  std::scoped_lock guard(shared().retirerLock);
  shared().retirer = std::move(retirer);
}

void resetForTesting() {
  {
    std::scoped_lock watch(shared().watchLock);
    if (shared().watchListener != 0) PulseContext::removeChangeListener(shared().watchListener);
    shared().watchListener = 0;
    shared().watching = false;
  }
  {
    std::scoped_lock guard(shared().stateLock);
    shared().state = State{};
  }
  setBluetoothDefaultHook({});
  std::scoped_lock guard(shared().snapshotLock);
  shared().lastSnapshot = DeviceSnapshot{};
}

}  // namespace brevio::DictationEnginePool
