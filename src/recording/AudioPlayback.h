#pragma once

#include "platform/core/Clock.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace brevio {

// What the playback needs of an audio player. The real one plays through the
// sound server; tests script one.
class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;
  virtual double duration() const = 0;
  virtual double currentTime() const = 0;
  virtual void setCurrentTime(double seconds) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual bool isPlaying() const = 0;
};

// Opens a file for playing; none when it cannot be played.
using AudioPlayerFactory = std::function<std::unique_ptr<AudioPlayer>(const QString& file)>;

// The player of a finished meeting's audio inside the transcript player: one
// per player view, main thread only. It follows the playing position every
// 0.2 s while playing and notices the end of the file the same way.
class AudioPlayback : public QObject {
  Q_OBJECT
  Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
  Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
  Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)

 public:
  // Plays through the sound server, decoding just ahead of the speaker.
  static AudioPlayerFactory soundServerPlayerFactory();

  explicit AudioPlayback(AudioPlayerFactory factory = soundServerPlayerFactory(), QObject* parent = nullptr);
  ~AudioPlayback() override;

  double currentTime() const { return m_currentTime; }
  double duration() const { return m_duration; }
  bool isPlaying() const { return m_isPlaying; }
  bool isLoaded() const { return m_player != nullptr; }
  bool isFollowing() const { return m_timer != nullptr; }

  void load(const QString& file);
  void stop();
  void play(double from);
  void pause();
  void toggle();
  // Moves the position (clamped to the recording) without playing or pausing.
  void seek(double to);

 Q_SIGNALS:
  void currentTimeChanged(double seconds);
  void durationChanged(double seconds);
  void isPlayingChanged(bool playing);

 private:
  void setCurrentTime(double seconds);
  void setDuration(double seconds);
  void setPlaying(bool playing);
  void startFollowing();
  void stopFollowing();
  void tick();

  AudioPlayerFactory m_factory;
  std::unique_ptr<AudioPlayer> m_player;
  std::unique_ptr<ClockTimer> m_timer;
  double m_currentTime = 0;
  double m_duration = 0;
  bool m_isPlaying = false;
};

}  // namespace brevio
