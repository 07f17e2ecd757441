#include "recording/AudioPlayback.h"

#include <QAudioOutput>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr auto kFollowInterval = std::chrono::milliseconds(200);

// The length of a local audio file, read synchronously so that a loaded
// playback knows its duration at once; none when the file does not open.
std::optional<double> probeDuration(const QString& file) {
  if (!QFileInfo(file).isFile()) return std::nullopt;
  AVFormatContext* format = nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const QByteArray url = "file:" + QFile::encodeName(QFileInfo(file).absoluteFilePath());
  const int opened = avformat_open_input(&format, url.constData(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return std::nullopt;
  std::optional<double> duration;
  if (avformat_find_stream_info(format, nullptr) >= 0 && format->duration != AV_NOPTS_VALUE && format->duration > 0)
    duration = double(format->duration) / AV_TIME_BASE;
  avformat_close_input(&format);
  return duration;
}

class MediaPlayer final : public AudioPlayer {
 public:
  MediaPlayer(const QString& file, double duration) : m_duration(duration) {
    m_player.setAudioOutput(&m_output);
    m_player.setSource(QUrl::fromLocalFile(file));
  }
  double duration() const override { return m_duration; }
  double currentTime() const override { return double(m_player.position()) / 1000.0; }
  void setCurrentTime(double seconds) override { m_player.setPosition(qint64(std::llround(seconds * 1000.0))); }
  void play() override { m_player.play(); }
  void pause() override { m_player.pause(); }
  void stop() override { m_player.stop(); }
  bool isPlaying() const override { return m_player.playbackState() == QMediaPlayer::PlayingState; }

 private:
  double m_duration;
  QAudioOutput m_output;
  QMediaPlayer m_player;
};

}  // namespace

AudioPlayerFactory AudioPlayback::mediaPlayerFactory() {
  return [](const QString& file) -> std::unique_ptr<AudioPlayer> {
    const auto duration = probeDuration(file);
    if (!duration) return nullptr;
    return std::make_unique<MediaPlayer>(file, *duration);
  };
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
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
              if (self) self->tick();
            },
            Qt::QueuedConnection);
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
