#pragma once

#include "audio/MeetingMix.h"
#include "audio/MicState.h"
#include "audio/MicVoiceRing.h"
#include "audio/TrackSource.h"
#include "platform/speech/Recognizer.h"

#include <QVector>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace brevio {

class LiveChannelWindow;
class MeetingRecovery;

// The three tracks of a meeting, 16 kHz mono, read back where they are kept.
struct MeetingTracks {
  TrackHandle mix = emptyTrack();
  TrackHandle mic = emptyTrack();
  TrackHandle sys = emptyTrack();
};

// New frames of the microphone's voice meter, for the panel's voice view.
using VoiceFramesCallback = std::function<void(const std::vector<VoiceFrame>&)>;

// A flag a capture start watches: raised, the microphone start gives up.
struct AbandonFlag {
  std::atomic<bool> raised{false};
};

// What the meeting engine needs of one meeting's capture (the mixed audio
// processor of the audio folder, or a fake in tests).
class CaptureProcessor {
 public:
  virtual ~CaptureProcessor() = default;

  virtual void setPreRoll(std::optional<std::pair<QVector<float>, QVector<float>>> preRoll) = 0;
  virtual void setRecovery(std::shared_ptr<MeetingRecovery> recovery) = 0;
  virtual void setOnLevel(std::function<void(float)> onLevel) = 0;
  virtual void setOnSystemAudioStateChange(std::function<void(bool)> callback) = 0;
  virtual void setOnMicStateChange(std::function<void(MicState)> callback) = 0;

  // Starts the live recording and the microphone; throws the audio layer's
  // start error. Gives up when `abandon` is raised while the microphone starts.
  virtual QCoro::Task<void> startLive(bool systemAudio, std::shared_ptr<AbandonFlag> abandon) = 0;

  // While paused both sides are dropped: nothing is mixed, transcribed or spooled.
  virtual void setPaused(bool paused) = 0;

  // The system side as the meeting's health checks read it.
  struct SystemAudioHealth {
    bool active = false;       // the system tap delivers
    bool grantProven = false;  // it has delivered sound, so capture is allowed
    std::optional<QString> error;
  };
  virtual SystemAudioHealth systemAudioHealth() const = 0;
  // Starts the system side again after the user fixed its access; true when it runs.
  virtual bool retrySystemAudio() = 0;
  // The watchdog's counting window, its reset and a rebuild of the tap.
  virtual std::optional<SystemAudioWindowCounters> watchdogWindow() = 0;
  virtual void resetWatchdogWindow() = 0;
  virtual void rebuildSystemTap(const QString& reason) = 0;

  virtual void startVoiceMeter(VoiceFramesCallback onVoice) = 0;
  virtual void stopVoiceMeter() = 0;

  // Stops the capture and finalizes the tracks before it returns; the audio
  // engine's own stop continues and calls `completion` once when it returns
  // (never, when it hangs).
  virtual void stop(std::function<void()> completion) = 0;
  // Gives up waiting for the audio engine's stop; returns the tracks.
  virtual MeetingTracks abandonStop() = 0;
  // A snapshot of the three tracks taken together.
  virtual MeetingTracks tracks() const = 0;

  // The spliced pre-roll as mixed; `takePreRollMix` leaves it empty.
  virtual qsizetype preRollMixSize() const = 0;
  virtual QVector<float> takePreRollMix() = 0;

  // The capture's running mix as a streaming transcriber reads it.
  virtual std::shared_ptr<RecognizerAudioSource> audioSource() = 0;

  // The last minutes of the microphone and system channels, apart, for live
  // speaker decisions; none when the capture keeps no such window.
  virtual std::shared_ptr<LiveChannelWindow> liveChannels() { return nullptr; }
};

}  // namespace brevio
