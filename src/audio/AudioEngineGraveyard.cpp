#include "audio/AudioEngineGraveyard.h"

#include <atomic>

namespace brevio {
namespace {
std::atomic<bool> g_watchInstalled{false};
}

void AudioEngineGraveyard::ensureDeviceWatch() { g_watchInstalled.store(true); }

bool AudioEngineGraveyard::isDeviceWatchInstalled() { return g_watchInstalled.load(); }

}  // namespace brevio
