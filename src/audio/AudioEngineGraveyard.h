#pragma once

#include <memory>

#include "audio/EngineReleasePolicy.h"

namespace brevio {

class MicEngine;

// Capture engines that were replaced or given up are parked here instead of
// being released on the spot: an engine is stopped and dropped only once the
// audio devices have been quiet (no change of any kind) for 30 s and it was
// retired at least 30 s before. An engine whose rebuild got stuck inside the
// sound server's client library is kept for the life of the process.
class AudioEngineGraveyard {
 public:
  static void retire(std::shared_ptr<MicEngine> engine);
  static void keepForever(std::shared_ptr<MicEngine> engine);

  // Once per process: starts watching the device list and the default input
  // and output devices, on every connection to the sound server the process
  // makes. Until one answers, retired engines are kept. Later calls do nothing.
  static void ensureDeviceWatch();
  static bool isDeviceWatchInstalled();

  // A device change seen by the watch (also callable by other watchers).
  static void noteChange();

  // Diagnostics and tests.
  static int heldCount();
  static int foreverCount();
  static void sweepNow();
};

}  // namespace brevio
