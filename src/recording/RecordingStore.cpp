#include "recording/RecordingStore.h"

#include "platform/AppPaths.h"
#include "platform/FileSafety.h"

#include <QDir>
#include <QFile>
#include <QMutex>

namespace brevio {
namespace {

QMutex g_removerMutex;
std::function<void(const QString&)> g_screenFramesRemover;

}  // namespace

QString recordingsFolder() {
  const QString folder = appDataFolder() + QStringLiteral("/recordings");
  makeOwnerOnlyFolder(folder);
  return folder;
}

void setScreenFramesRemover(std::function<void(const QString&)> remover) {
  QMutexLocker lock(&g_removerMutex);
  g_screenFramesRemover = std::move(remover);
}

void removeRecordingFile(const QString& file, const QString& folder) {
  const auto resolved = resolvedInside(folder, file);
  if (!resolved) return;
  QFile::remove(*resolved);
  const auto recordings = resolvedInside(QDir::rootPath(), recordingsFolder());
  const auto base = resolvedInside(QDir::rootPath(), folder);
  if (!recordings || !base || *recordings != *base) return;
  std::function<void(const QString&)> remover;
  {
    QMutexLocker lock(&g_removerMutex);
    remover = g_screenFramesRemover;
  }
  if (remover) remover(*resolved);
}

}  // namespace brevio
