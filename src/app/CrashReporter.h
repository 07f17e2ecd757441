#pragma once

namespace brevio {

// Watches this run for crashes and freezes; starts first in every launch
// that reaches the application.
class CrashReporter {
 public:
  static void start();
  static bool isStarted();
};

}  // namespace brevio
