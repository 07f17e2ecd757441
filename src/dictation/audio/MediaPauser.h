#pragma once

#include "dictation/audio/PlaybackProbe.h"
#include "platform/core/Clock.h"
#include "platform/core/SharedTask.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace brevio {

// Pauses the media players of the session while the user dictates, and
// plays again exactly the players it paused, but only when it measured that
// something was audibly playing when it paused them: a pause without that
// proof is blind and never undone. Main thread only.
class MediaPauser {
 public:
  struct Verdict {
    bool didPause = false;  // the pause went out while playback was audible: resume plays again
    float rms = 0;
    QStringList sources;
    QStringList paused;  // the players that took the pause
    bool operator==(const Verdict&) const = default;
  };

  // The outside world, replaceable in tests. `measure`, `playing` and
  // `pause` run on a worker thread, `play` too.
  struct Environment {
    std::function<PlaybackMeasurement()> measure;
    std::function<bool()> playersReachable;
    std::function<QStringList()> playing;
    std::function<QStringList(QStringList)> pause;
    std::function<QStringList(QStringList)> play;
  };
  // The probe and the players of the session bus, or of the bus at `busAddress`.
  static Environment standard(std::optional<QString> busAddress = std::nullopt);

  static constexpr Milliseconds kProofWait{2000};

  explicit MediaPauser(Environment environment = standard());

  // Starts measuring and pausing, unless a take's proof is already pending.
  void pause();
  // Plays again what the proof paused, waiting at most 2 s for it.
  QCoro::Task<void> resume();
  bool proofPending() const { return m_proof.has_value(); }

  // "-inf" for no level, else the level in whole dB.
  static QString decibelText(float rms);
  // Strictly above -45 dBFS.
  static bool isAudible(float rms);

 private:
  static QCoro::Task<Verdict> proveAndPause(Environment environment);

  Environment m_environment;
  std::optional<SharedTask<Verdict>> m_proof;
};

}  // namespace brevio
