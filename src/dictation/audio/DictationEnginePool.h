#pragma once

#include "audio/MicEngine.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace brevio {

// At most one capture engine kept warm for the next dictation take: a
// corked record stream already pointed at its device, so a take starts by
// uncorking it. It is handed out only for the same device, under the same
// epoch (every device change and every wake starts a new one) and within
// 1800 s of being parked. Thread-safe; engines given up go to the graveyard.
namespace DictationEnginePool {

// What the device listener compares: selectable inputs by UID, with their
// ids and transports, and the default input with its transport.
struct DeviceSnapshot {
  std::map<QString, std::pair<std::uint32_t, std::uint32_t>> devices;
  std::optional<std::uint32_t> defaultInput;
  std::uint32_t defaultTransport = 0;
  bool operator==(const DeviceSnapshot&) const = default;
};

// Returns at once; connects to the sound server in the background so the
// first take does not pay for it.
void prewarm();

// Installs the device watch once per process; it hears every connection to
// the sound server the process makes.
void watchDevices();

// The warm engine for `device`, or none (anything else held is retired).
std::shared_ptr<MicEngine> take(std::optional<std::uint32_t> device);
// Keeps `engine` for `device` when `epoch` is still current; else retires it.
void park(std::shared_ptr<MicEngine> engine, std::uint32_t device, std::uint64_t epoch);
// Starts a new epoch and retires the warm engine.
void drop(const QString& reason);
std::uint64_t epoch();
bool holdsWarmEngine();

// Called (outside any lock) when the default input becomes Bluetooth; the
// dictation controller sets it while dictation is armed.
void setBluetoothDefaultHook(std::function<void()> hook);

// A new capture engine (tests replace the maker).
std::shared_ptr<MicEngine> makeEngine();
void setEngineMaker(MicEngineFactory maker);  // empty restores the sound server's

// The listener's work, on the pool's queue in the app; tests call it directly.
DeviceSnapshot deviceSnapshot();
void devicesChanged();
QString transportLabel(std::uint32_t transport);
QString describeChange(const DeviceSnapshot& from, const DeviceSnapshot& to);

// Input choice: the default input, or the built-in microphone in place of a
// Bluetooth default (whose microphone drags the headset into its low-quality
// call profile).
std::optional<std::uint32_t> automaticInput();
// Points the engine at the device; logs and returns whether it worked.
bool pointInput(std::uint32_t device, MicEngine& engine, const QString& reason);

// Where engines given up go: the graveyard (tests replace it and count).
void setRetirer(std::function<void(std::shared_ptr<MicEngine>)> retirer);  // empty restores it

// Forgets the warm engine, the epoch, the snapshot, the hook and the device
// watch, which the next take installs again (tests).
void resetForTesting();

}  // namespace DictationEnginePool
}  // namespace brevio
