#include "PulseTestServer.h"

#include "audio/PulseContext.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

namespace brevio::test {

std::unique_ptr<PulseTestServer> PulseTestServer::start(QString* why) {
  if (qEnvironmentVariableIsEmpty("BREVIO_PULSEAUDIO")) {
    *why = QStringLiteral("BREVIO_PULSEAUDIO is not set: run through scripts/test for a sound server");
    return nullptr;
  }
  if (const std::string missing = missingPrograms({{"pulseaudio", "pulseaudio"}, {"pactl", "pulseaudio-utils"}});
      !missing.empty()) {
    *why = QString::fromStdString(missing);
    return nullptr;
  }
  std::unique_ptr<PulseTestServer> server(new PulseTestServer());
  server->m_folder = makeTempFolder(QStringLiteral("pa"));
  const QString socket = server->m_folder + QStringLiteral("/native");
  QFile script(server->m_folder + QStringLiteral("/test.pa"));
  if (!script.open(QIODevice::WriteOnly)) {
    *why = QStringLiteral("cannot write the daemon script");
    return nullptr;
  }
  script.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                              "load-module module-null-sink sink_name=speaker rate=48000 channels=2\n"
                              "load-module module-null-sink sink_name=mic_a_in rate=48000 channels=2\n"
                              "load-module module-null-sink sink_name=mic_b_in rate=44100 channels=1\n"
                              "set-default-sink speaker\n"
                              "set-default-source mic_a_in.monitor\n")
                   .arg(socket)
                   .toUtf8());
  script.close();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), server->m_folder);
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), server->m_folder);
  environment.remove(QStringLiteral("PULSE_SERVER"));
  server->m_daemon.setProcessEnvironment(environment);
  server->m_daemon.setProcessChannelMode(QProcess::MergedChannels);
  server->m_daemon.setStandardOutputFile(server->m_folder + QStringLiteral("/daemon.log"));
  server->m_daemon.start(QStringLiteral("pulseaudio"),
                         {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(), QStringLiteral("--daemonize=no"),
                          QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                          QStringLiteral("--disable-shm=yes")});
  if (!server->m_daemon.waitForStarted(120000)) {
    *why = QStringLiteral("pulseaudio did not start");
    return nullptr;
  }
  for (int i = 0; i < 2400 && !QFileInfo::exists(socket); ++i) QThread::msleep(50);
  if (!QFileInfo::exists(socket)) {
    *why = QStringLiteral("pulseaudio opened no socket");
    return nullptr;
  }
  qputenv("PULSE_SERVER", QStringLiteral("unix:%1").arg(socket).toUtf8());
  // The socket's file is made before the daemon listens on it: a client
  // in between is refused. The daemon is up once it answers.
  bool answering = false;
  for (int i = 0; i < 2400 && !answering && server->m_daemon.state() == QProcess::Running; ++i) {
    answering = server->pactl({QStringLiteral("info")});
    if (!answering) QThread::msleep(50);
  }
  if (!answering) {
    *why = QStringLiteral("pulseaudio did not answer on its socket");
    return nullptr;
  }
  // An earlier case of this process may have reached the server the
  // environment named, which still answers: a fresh process would talk to
  // this one.
  PulseContext::connectAnewForTesting();
  return server;
}

void PulseTestServer::reportNotStarted(const QString& why) {
  if (qEnvironmentVariableIsEmpty("BREVIO_PULSEAUDIO")) GTEST_SKIP() << why.toStdString();
  FAIL() << why.toStdString();
}

void PulseTestServer::pointAtNoServer() {
  qputenv("PULSE_SERVER", QStringLiteral("unix:%1/native").arg(makeTempFolder(QStringLiteral("no-pa"))).toUtf8());
  PulseContext::connectAnewForTesting();
}

PulseTestServer::~PulseTestServer() {
  stopPlayback();
  m_daemon.terminate();
  if (!m_daemon.waitForFinished(3000)) m_daemon.kill();
  m_daemon.waitForFinished(1000);
}

bool PulseTestServer::pactl(const QStringList& arguments, QString* output) {
  QProcess process;
  process.start(QStringLiteral("pactl"), arguments);
  if (!process.waitForFinished(10000)) return false;
  if (output) *output = QString::fromUtf8(process.readAllStandardOutput());
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void PulseTestServer::play(const QString& file, const QString& sink) {
  auto player = std::make_unique<QProcess>();
  player->start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, file});
  player->waitForStarted(5000);
  m_players.push_back(std::move(player));
}

void PulseTestServer::stopPlayback() {
  for (auto& player : m_players) {
    player->kill();
    player->waitForFinished(2000);
  }
  m_players.clear();
}

QString PulseTestServer::makeTone(double frequency, double seconds, int channels) {
  const QString path = m_folder + QStringLiteral("/tone%1.wav").arg(m_files++);
  QProcess::execute(QStringLiteral("sox"),
                    {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                     QString::number(channels), path, QStringLiteral("synth"), QString::number(seconds),
                     QStringLiteral("sine"), QString::number(frequency), QStringLiteral("vol"), QStringLiteral("0.5")});
  return path;
}

QString PulseTestServer::makeSpeech(const QString& text) {
  const QString path = m_folder + QStringLiteral("/speech%1.wav").arg(m_files++);
  QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), path, text});
  return path;
}

int PulseTestServer::sourceOutputCount() {
  QString output;
  if (!pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")}, &output)) return -1;
  return static_cast<int>(output.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

}  // namespace brevio::test
