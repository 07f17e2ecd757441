#pragma once

#include <QString>

namespace brevio {

inline constexpr char kPendingMicRequestKey[] = "brevioPendingMicRequest";

class AudioPermissions {
 public:
  // A microphone request carried over a relaunch: when the default is set,
  // clears it and asks for the microphone again.
  static void resumePendingRequest();
};

}  // namespace brevio
