#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>

namespace brevio {

inline constexpr char kPendingMicRequestKey[] = "brevioPendingMicRequest";
inline constexpr char kSystemAudioGrantedKey[] = "brevioSystemAudioGranted";

// The two capture permissions. Linux has no privacy prompt: the microphone
// counts as granted when the sound server offers a source to record from, and
// system audio is probed by playing a quiet chime and listening on the
// monitor of the default output.
class AudioPermissions {
 public:
  // True when a microphone can be recorded from.
  static QCoro::Task<bool> requestMicrophone();
  static bool microphoneReachable();

  // A microphone request carried over a relaunch: when the default is set,
  // clears it first and asks for the microphone again.
  static void resumePendingRequest();

  // Starts a system-audio tap, waits (up to 2.4 s) until it delivers, plays
  // the chime at volume 0.06 and listens for up to 2.4 s; remembers the answer in brevioSystemAudioGranted.
  static QCoro::Task<bool> probeSystemAudio();

  // Plays the chime the probe listens for (the application sets its probe
  // chime at launch); without one the probe hears nothing.
  using ChimePlayer = std::function<void(double volume)>;
  static void setChimePlayer(ChimePlayer player);
};

}  // namespace brevio
