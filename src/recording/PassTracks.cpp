#include "recording/PassTracks.h"

#include "platform/core/AppPaths.h"
#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"
#include "recording/CafFile.h"
#include "recording/CafTrack.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace brevio {

BREVIO_LOG_CATEGORY(lcPassTracks, "Recordings")

namespace {

const QString kMic = QStringLiteral("mic.caf");
const QString kSys = QStringLiteral("sys.caf");
constexpr qint64 kChunkSamples = 16000 * 60;

QString tracksRoot() { return appDataFolder() + QStringLiteral("/pass-tracks"); }

bool writeTrack(const QString& path, const TrackSource& track) {
  QString error;
  const std::unique_ptr<CafWriter> writer = CafWriter::create(path, &error);
  if (!writer) {
    qCWarning(lcPassTracks).noquote() << QStringLiteral("a track could not be kept: %1").arg(error);
    return false;
  }
  for (qint64 from = 0; from < track.size(); from += kChunkSamples) {
    const QVector<float> chunk = track.read(from, std::min(track.size(), from + kChunkSamples));
    if (!writer->append(std::span<const float>(chunk.constData(), size_t(chunk.size())), &error)) {
      qCWarning(lcPassTracks).noquote() << QStringLiteral("a track could not be kept: %1").arg(error);
      return false;
    }
  }
  writer->close();
  return true;
}

std::optional<TrackHandle> openTrack(const QString& path) {
  const std::optional<CafInfo> info = inspectCaf(path);
  if (!info || info->frames < 1) return std::nullopt;
  return cafTrack(path, 0, info->frames);
}

}  // namespace

namespace PassTracks {

std::optional<QString> folderFor(const QString& recordingFile) {
  const QString name = QFileInfo(recordingFile).fileName();
  if (name.isEmpty() || name.startsWith(u'.')) return std::nullopt;
  return tracksRoot() + u'/' + name;
}

bool keep(const QString& recordingFile, const TrackSource& mic, const TrackSource* system) {
  const std::optional<QString> folder = folderFor(recordingFile);
  if (!folder || mic.empty() || !makeOwnerOnlyFolder(*folder)) return false;
  const bool kept = writeTrack(QDir(*folder).filePath(kMic), mic) &&
                    (!system || system->empty() || writeTrack(QDir(*folder).filePath(kSys), *system));
  if (!kept) QDir(*folder).removeRecursively();
  return kept;
}

std::optional<Tracks> open(const QString& recordingFile) {
  const std::optional<QString> folder = folderFor(recordingFile);
  if (!folder) return std::nullopt;
  const std::optional<TrackHandle> mic = openTrack(QDir(*folder).filePath(kMic));
  if (!mic) return std::nullopt;
  return Tracks{*mic, openTrack(QDir(*folder).filePath(kSys))};
}

void remove(const QString& recordingFile) {
  const std::optional<QString> folder = folderFor(recordingFile);
  if (folder) QDir(*folder).removeRecursively();
}

}  // namespace PassTracks

}  // namespace brevio
