// A media player in the world: registers on the session bus as an MPRIS
// player and, while playing, plays a tone into the sound server. Prints
// "ready", then "status: <status>" at every change.
//   e2e_media_player --name NAME --status Playing|Paused --tone FILE.wav
#include "support/FakeMediaPlayer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

void report(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addOption({QStringLiteral("name"), QStringLiteral("The player's bus name part."), QStringLiteral("name")});
  parser.addOption({QStringLiteral("status"), QStringLiteral("The status to start in."), QStringLiteral("status")});
  parser.addOption({QStringLiteral("tone"), QStringLiteral("Where to write the tone it plays."), QStringLiteral("file")});
  parser.process(app);

  brevio::test::FakeMediaPlayer player(QDBusConnection::sessionBus(), parser.value(QStringLiteral("name")));
  if (!player.registered()) {
    report(QStringLiteral("could not register on the session bus"));
    return 1;
  }
  const QString tone = parser.value(QStringLiteral("tone"));
  if (!tone.isEmpty()) {
    if (!brevio::test::writeToneFile(tone, 600)) {
      report(QStringLiteral("could not write the tone"));
      return 1;
    }
    player.setSound(QStringLiteral("paplay"), {tone});
  }
  QObject::connect(&player, &brevio::test::FakeMediaPlayer::statusChanged,
                   [](const QString& status) { report(QStringLiteral("status: ") + status); });
  player.setStatus(parser.value(QStringLiteral("status")));
  report(QStringLiteral("ready"));
  return app.exec();
}
