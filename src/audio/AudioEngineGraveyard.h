#pragma once

namespace brevio {

// Audio engines that were replaced or got stuck are parked here until the
// audio hardware has been quiet, then freed.
class AudioEngineGraveyard {
 public:
  // Once per process: starts watching the device list and the default input
  // and output devices. Later calls do nothing.
  static void ensureDeviceWatch();
  static bool isDeviceWatchInstalled();
};

}  // namespace brevio
