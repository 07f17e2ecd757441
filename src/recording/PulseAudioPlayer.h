#pragma once

#include "recording/AudioPlayback.h"

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace brevio {

// Plays a recording through the sound server from a thread of its own,
// decoding only just ahead of what the speaker plays: a tenth of a second
// is buffered, so sound starts at once wherever playing starts, and a new
// start point replaces the sound at once.
class PulseAudioPlayer final : public AudioPlayer {
 public:
  // None when the file cannot be decoded.
  static std::unique_ptr<PulseAudioPlayer> open(const QString& file);
  ~PulseAudioPlayer() override;
  PulseAudioPlayer(const PulseAudioPlayer&) = delete;
  PulseAudioPlayer& operator=(const PulseAudioPlayer&) = delete;

  double duration() const override { return m_duration; }
  double currentTime() const override;
  void setCurrentTime(double seconds) override;
  void play() override;
  void pause() override;
  void stop() override;
  bool isPlaying() const override;

  // What one run of the playing thread shares with the player.
  struct Run {
    QString file;
    double from = 0;
    std::atomic<double> played{0};  // seconds the speaker has played since `from`
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
  };

 private:
  PulseAudioPlayer(QString file, double duration) : m_file(std::move(file)), m_duration(duration) {}
  void startRun(double from);
  // Ends the running thread and answers where it had got to.
  double endRun();

  QString m_file;
  double m_duration = 0;
  double m_position = 0;
  std::shared_ptr<Run> m_run;
  std::thread m_thread;
};

}  // namespace brevio
