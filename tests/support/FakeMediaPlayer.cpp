#include "support/FakeMediaPlayer.h"

#include <QDataStream>
#include <QFile>

#include <cmath>

namespace brevio::test {

namespace {
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
}

FakeMediaPlayer::FakeMediaPlayer(QDBusConnection bus, const QString& name, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_name(name) {
  new FakeMediaPlayerAdaptor(this);
  m_registered = m_bus.isConnected() && m_bus.registerObject(kPath, this) && m_bus.registerService(busName());
}

FakeMediaPlayer::~FakeMediaPlayer() {
  stopSound();
  if (m_registered) {
    m_bus.unregisterService(busName());
    m_bus.unregisterObject(kPath);
  }
}

QString FakeMediaPlayer::busName() const { return QStringLiteral("org.mpris.MediaPlayer2.") + m_name; }

void FakeMediaPlayer::setSound(const QString& program, const QStringList& arguments) {
  m_soundProgram = program;
  m_soundArguments = arguments;
}

void FakeMediaPlayer::setStatus(const QString& status) {
  if (status == m_status) return;
  m_status = status;
  if (status == QLatin1String("Playing")) {
    startSound();
  } else {
    stopSound();
  }
  emit statusChanged(status);
}

void FakeMediaPlayer::command(const QString& name) {
  m_commands << name;
  if (name == QLatin1String("Play")) setStatus(QStringLiteral("Playing"));
  if (name == QLatin1String("Pause")) setStatus(QStringLiteral("Paused"));
  if (name == QLatin1String("Stop")) setStatus(QStringLiteral("Stopped"));
  if (name == QLatin1String("PlayPause"))
    setStatus(m_status == QLatin1String("Playing") ? QStringLiteral("Paused") : QStringLiteral("Playing"));
}

void FakeMediaPlayer::startSound() {
  if (m_soundProgram.isEmpty() || m_sound) return;
  m_sound = std::make_unique<QProcess>();
  m_sound->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  m_sound->start(m_soundProgram, m_soundArguments);
}

void FakeMediaPlayer::stopSound() {
  if (!m_sound) return;
  m_sound->kill();
  m_sound->waitForFinished(2000);
  m_sound.reset();
}

FakeMediaPlayerAdaptor::FakeMediaPlayerAdaptor(FakeMediaPlayer* player)
    : QDBusAbstractAdaptor(player), m_player(player) {}

QString FakeMediaPlayerAdaptor::playbackStatus() const { return m_player->status(); }
void FakeMediaPlayerAdaptor::Play() { m_player->command(QStringLiteral("Play")); }
void FakeMediaPlayerAdaptor::Pause() { m_player->command(QStringLiteral("Pause")); }
void FakeMediaPlayerAdaptor::PlayPause() { m_player->command(QStringLiteral("PlayPause")); }
void FakeMediaPlayerAdaptor::Stop() { m_player->command(QStringLiteral("Stop")); }

bool writeToneFile(const QString& path, int seconds) {
  constexpr quint32 kRate = 16000;
  const quint32 samples = kRate * quint32(seconds);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QDataStream out(&file);
  out.setByteOrder(QDataStream::LittleEndian);
  out.writeRawData("RIFF", 4);
  out << quint32(36 + samples * 2);
  out.writeRawData("WAVEfmt ", 8);
  out << quint32(16) << quint16(1) << quint16(1) << kRate << quint32(kRate * 2) << quint16(2) << quint16(16);
  out.writeRawData("data", 4);
  out << quint32(samples * 2);
  for (quint32 i = 0; i < samples; ++i) {
    out << qint16(std::lround(12000.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / kRate)));
  }
  return out.status() == QDataStream::Ok;
}

}  // namespace brevio::test
