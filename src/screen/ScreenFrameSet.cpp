#include "screen/ScreenFrameSet.h"

#include "platform/core/FileSafety.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

namespace brevio {

std::optional<QString> ScreenFrameSet::imagePath(qsizetype index) const {
  if (index < 0 || index >= frames.size() || frames[index].file.isEmpty()) return std::nullopt;
  return resolvedInside(directory, frames[index].file);
}

std::optional<ScreenFrameSet> loadSessionFrames(const QString& session, const QString& root) {
  if (!isSafeSessionId(session)) return std::nullopt;
  const QString directory = root + u'/' + session;
  QFile index(directory + QStringLiteral("/index.json"));
  if (!index.open(QIODevice::ReadOnly)) return std::nullopt;
  const auto frames = decodeScreenFrames(index.readAll());
  if (!frames || frames->isEmpty()) return std::nullopt;
  return ScreenFrameSet{*frames, directory};
}

std::optional<ScreenFrameSet> loadScreenFrames(const std::optional<QString>& recording, const QString& root) {
  if (!recording || recording->isEmpty()) return std::nullopt;
  return loadSessionFrames(QFileInfo(*recording).completeBaseName(), root);
}

bool isPictureFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return false;
  const QMimeDatabase mimes;
  return mimes.mimeTypeForFile(info, QMimeDatabase::MatchContent).name().startsWith(QStringLiteral("image/")) &&
         mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension).name().startsWith(QStringLiteral("image/"));
}

}  // namespace brevio
