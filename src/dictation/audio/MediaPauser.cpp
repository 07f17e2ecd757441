#include "dictation/audio/MediaPauser.h"

#include "dictation/DeadlineRace.h"
#include "dictation/DictationLog.h"
#include "platform/core/Log.h"
#include "platform/desktop/MediaPlayers.h"
#include "platform/core/RunAside.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace brevio {

namespace {

void log(const QString& line) { qCInfo(lcDictation).noquote() << line; }

struct Paused {
  bool reachable = false;
  PlaybackMeasurement measurement;
  QStringList paused;
};

}  // namespace

MediaPauser::Environment MediaPauser::standard(std::optional<QString> busAddress) {
  const MediaPlayers players(std::move(busAddress));
  Environment environment;
  environment.measure = measurePlayback;
  environment.playersReachable = [players] { return players.reachable(); };
  environment.playing = [players] { return players.playing(); };
  environment.pause = [players](QStringList names) { return players.pause(names); };
  environment.play = [players](QStringList names) { return players.play(names); };
  return environment;
}

MediaPauser::MediaPauser(Environment environment) : m_environment(std::move(environment)) {}

QString MediaPauser::decibelText(float rms) {
  if (!(rms > 0) || !std::isfinite(rms)) return QStringLiteral("-inf");
  return QString::asprintf("%.0f", double(20.0f * std::log10(rms)));
}

bool MediaPauser::isAudible(float rms) { return rms > 0 && std::isfinite(rms) && 20.0f * std::log10(rms) > -45.0f; }

void MediaPauser::pause() {
  if (m_proof) return;
  const Environment environment = m_environment;
  m_proof = SharedTask<Verdict>::start([environment](CancellationToken) { return proveAndPause(environment); });
}

QCoro::Task<MediaPauser::Verdict> MediaPauser::proveAndPause(Environment environment) {
  // Measure first (media keeps playing for those 0.3 s), then pause the
  // players that are playing at that moment.
  QCoro::Task<Paused> working = runAside([environment] {
    Paused result;
    result.measurement = environment.measure();
    result.reachable = environment.playersReachable();
    if (result.reachable) result.paused = environment.pause(environment.playing());
    return result;
  });
  const Paused done = co_await working;
  const PlaybackMeasurement& measured = done.measurement;
  if (!done.reachable) {
    log(QStringLiteral("dictation: media players unreachable — leaving playback alone"));
    co_return Verdict{};
  }
  if (done.paused.isEmpty()) {
    log(QStringLiteral("dictation: no media player is playing — nothing paused"));
    co_return Verdict{};
  }
  Verdict verdict{false, measured.rms, measured.sources, done.paused};
  if (measured.problem) {
    log(QStringLiteral("dictation: could not measure playback (%1) — paused blind, no auto-resume").arg(*measured.problem));
  } else if (isAudible(measured.rms)) {
    verdict.didPause = true;
    log(QStringLiteral("dictation: measured playback (rms %1 dB from %2) — paused, will resume")
            .arg(decibelText(measured.rms), measured.sources.join(QStringLiteral(", "))));
  } else {
    log(QStringLiteral("dictation: no audible playback (rms %1 dB) — paused blind, no auto-resume")
            .arg(decibelText(measured.rms)));
  }
  co_return verdict;
}

QCoro::Task<void> MediaPauser::resume() {
  if (!m_proof) co_return;
  const SharedTask<Verdict> proof = *std::exchange(m_proof, std::nullopt);
  const Environment environment = m_environment;
  const std::optional<Verdict> verdict = co_await awaitWithDeadline(kProofWait, proof.wait());
  if (!verdict) {
    log(QStringLiteral("dictation: the pause proof did not arrive in time — leaving media paused"));
    co_return;
  }
  if (!verdict->didPause) co_return;
  const QStringList paused = verdict->paused;
  QCoro::Task<QStringList> playing = runAside([environment, paused] { return environment.play(paused); });
  const QStringList resumed = co_await playing;
  if (resumed.isEmpty()) {
    log(QStringLiteral("dictation: media players did not take the play command — media stays paused"));
  } else {
    log(QStringLiteral("dictation: resumed media"));
  }
}

}  // namespace brevio
