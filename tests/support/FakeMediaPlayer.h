#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace brevio::test {

// A media player of our own on a D-Bus bus, speaking the MPRIS player
// interface: Play, Pause, PlayPause, Stop and PlaybackStatus. With a sound
// command it runs that program (a tone through `paplay`) while it plays, so
// its playback reaches the sound server as another program's stream.
class FakeMediaPlayer : public QObject {
  Q_OBJECT

 public:
  // Registers "org.mpris.MediaPlayer2.<name>" on `bus`; check `registered()`.
  FakeMediaPlayer(QDBusConnection bus, const QString& name, QObject* parent = nullptr);
  ~FakeMediaPlayer() override;

  bool registered() const { return m_registered; }
  QString busName() const;
  QString status() const { return m_status; }
  // Every command the player took, in order ("Play", "Pause", …).
  QStringList commands() const { return m_commands; }

  // The program and arguments run while playing; empty for a silent player.
  void setSound(const QString& program, const QStringList& arguments);

  void setStatus(const QString& status);  // "Playing", "Paused" or "Stopped"
  void command(const QString& name);

 signals:
  void statusChanged(const QString& status);

 private:
  void startSound();
  void stopSound();

  QDBusConnection m_bus;
  QString m_name;
  bool m_registered = false;
  QString m_status = QStringLiteral("Stopped");
  QStringList m_commands;
  QString m_soundProgram;
  QStringList m_soundArguments;
  std::unique_ptr<QProcess> m_sound;
};

// The D-Bus face of the player.
class FakeMediaPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)

 public:
  explicit FakeMediaPlayerAdaptor(FakeMediaPlayer* player);
  QString playbackStatus() const;

 public slots:
  void Play();
  void Pause();
  void PlayPause();
  void Stop();

 private:
  FakeMediaPlayer* m_player;
};

// Writes `seconds` of a loud 440 Hz tone as a 16-bit mono WAVE file.
bool writeToneFile(const QString& path, int seconds);

}  // namespace brevio::test
