#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace brevio::test {

// How the process's connection of the moment came to be another than the
// one a watch first found.
enum class ServerArrival { restarted, cameUpLate };

// A PulseAudio daemon of this test alone, on a private socket, with null sinks:
// "speaker" (the default output, 48 kHz stereo), and two microphones: the
// monitors of the sinks "mic_a_in" (the default input, 48 kHz stereo) and
// "mic_b_in" (44.1 kHz mono); a test plays into a sink to speak into its
// microphone. Points PULSE_SERVER, and the process's next connection, at it.
class PulseTestServer {
 public:
  // Null (with the reason in `why`) when no daemon could be started.
  static std::unique_ptr<PulseTestServer> start(QString* why);
  // For a test whose daemon did not start: it skips outside a run of
  // scripts/test (which says it can start daemons), and fails inside one.
  static void reportNotStarted(const QString& why);
  // Points PULSE_SERVER, and the process's next connection, at a socket no
  // server listens on: a case whose server comes up later.
  static void pointAtNoServer();
  ~PulseTestServer();

  bool pactl(const QStringList& arguments, QString* output = nullptr);
  // Plays a file into a sink until the server stops or stopPlayback().
  void play(const QString& file, const QString& sink);
  void stopPlayback();
  QString makeTone(double frequency, double seconds, int channels);
  QString makeSpeech(const QString& text);
  int sourceOutputCount();

 private:
  PulseTestServer() = default;
  QString m_folder;
  QProcess m_daemon;
  std::vector<std::unique_ptr<QProcess>> m_players;
  int m_files = 0;
};

}  // namespace brevio::test
