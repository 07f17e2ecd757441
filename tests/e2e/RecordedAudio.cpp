#include "e2e/RecordedAudio.h"

#include "e2e/Waiting.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace brevio::e2e {

namespace {

// The insurance's track of both sides, of the newest session (folders are
// named by the session's start in milliseconds).
QString newestMixTrack(World& world) {
  const QDir recovery(world.dataHome() + QStringLiteral("/Brevio/recovery"));
  const QRegularExpression session(QStringLiteral("^\\d+$"));
  QString newest;
  for (const QString& name : recovery.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (session.match(name).hasMatch() && (newest.isEmpty() || name.toLongLong() > newest.toLongLong())) newest = name;
  return newest.isEmpty() ? QString() : recovery.filePath(newest) + QStringLiteral("/mix.caf");
}

}  // namespace

double recordedSeconds(World& world) {
  constexpr qint64 kAudioOffset = 68;
  const QString track = newestMixTrack(world);
  const qint64 bytes = track.isEmpty() ? 0 : QFileInfo(track).size();
  return bytes > kAudioOffset ? double(bytes - kAudioOffset) / 2.0 / 16000.0 : 0;
}

bool insuranceLeft(World& world) { return !newestMixTrack(world).isEmpty(); }

bool waitForTheRecordingToRunOn(World& world, double seconds, int timeoutMs) {
  const double from = recordedSeconds(world);
  const bool ranOn = waitUntil([&] { return recordedSeconds(world) >= from + seconds; }, timeoutMs);
  if (!ranOn)
    sayGaveUpWaiting(QStringLiteral("the recording to take in %1 s more audio").arg(seconds),
                     QStringLiteral("it held %1 s, then %2 s").arg(from).arg(recordedSeconds(world)), timeoutMs);
  return ranOn;
}

}  // namespace brevio::e2e
