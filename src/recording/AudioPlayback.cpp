#include "recording/AudioPlayback.h"

#include "platform/core/ThreadContext.h"
#include "recording/PulseAudioPlayer.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr auto kFollowInterval = std::chrono::milliseconds(200);

}  // namespace

AudioPlayerFactory AudioPlayback::soundServerPlayerFactory() {
  return [](const QString& file) -> std::unique_ptr<AudioPlayer> { return PulseAudioPlayer::open(file); };
}

AudioPlayback::AudioPlayback(AudioPlayerFactory factory, QObject* parent)
    : QObject(parent), m_factory(std::move(factory)) {}

AudioPlayback::~AudioPlayback() = default;

void AudioPlayback::load(const QString& file) {
  stop();
  m_player = m_factory ? m_factory(file) : nullptr;
  setDuration(m_player ? m_player->duration() : 0);
  setCurrentTime(0);
}

void AudioPlayback::stop() {
  if (m_player) m_player->stop();
  m_player.reset();
  stopFollowing();
  setPlaying(false);
  setCurrentTime(0);
  setDuration(0);
}

void AudioPlayback::play(double from) {
  if (!m_player) return;
  double position = std::min(from, m_player->duration());
  position = std::max(position, 0.0);
  if (std::isnan(position)) position = 0;
  m_player->setCurrentTime(position);
  setCurrentTime(m_player->currentTime());
  m_player->play();
  setPlaying(true);
  startFollowing();
}

void AudioPlayback::seek(double to) {
  if (!m_player) return;
  double position = std::max(std::min(to, m_player->duration()), 0.0);
  if (std::isnan(position)) position = 0;
  m_player->setCurrentTime(position);
  setCurrentTime(m_player->currentTime());
}

void AudioPlayback::pause() {
  if (m_player) m_player->pause();
  setPlaying(false);
  stopFollowing();
}

void AudioPlayback::toggle() {
  if (m_isPlaying) {
    pause();
    return;
  }
  if (!m_player) return;
  m_player->play();
  setPlaying(true);
  startFollowing();
}

void AudioPlayback::startFollowing() {
  stopFollowing();
  QPointer<AudioPlayback> self(this);
  m_timer = Clock::shared().schedule(
      kFollowInterval,
      [self] {
        if (!self) return;
        postTo(self.data(), [self] {
          if (self) self->tick();
        });
      },
      kFollowInterval);
}

void AudioPlayback::stopFollowing() { m_timer.reset(); }

void AudioPlayback::tick() {
  if (!m_player) return;
  setCurrentTime(m_player->currentTime());
  // The end of the file shows only here: the player stopped by itself.
  if (!m_player->isPlaying() && m_isPlaying) {
    setPlaying(false);
    stopFollowing();
  }
}

void AudioPlayback::setCurrentTime(double seconds) {
  if (seconds == m_currentTime) return;
  m_currentTime = seconds;
  Q_EMIT currentTimeChanged(seconds);
}

void AudioPlayback::setDuration(double seconds) {
  if (seconds == m_duration) return;
  m_duration = seconds;
  Q_EMIT durationChanged(seconds);
}

void AudioPlayback::setPlaying(bool playing) {
  if (playing == m_isPlaying) return;
  m_isPlaying = playing;
  Q_EMIT isPlayingChanged(playing);
}

}  // namespace brevio
