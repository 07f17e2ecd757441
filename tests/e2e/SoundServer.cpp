#include "e2e/SoundServer.h"

#include "e2e/World.h"

namespace brevio::e2e {

int captureStreams(World& world) {
  QByteArray output;
  if (world.run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")},
                &output) != 0)
    return -1;
  return int(output.count('\n'));
}

bool setSourceMute(World& world, const QString& source, bool muted) {
  return world.run(QStringLiteral("pactl"), {QStringLiteral("set-source-mute"), source,
                                             muted ? QStringLiteral("1") : QStringLiteral("0")}) == 0;
}

}  // namespace brevio::e2e
