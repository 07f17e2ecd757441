#include "screen/ScreenRetention.h"

#include "panel/BrevioModel.h"
#include "platform/core/Clock.h"
#include "recording/MeetingRecovery.h"
#include "screen/ScreenContextStore.h"
#include "screen/ScreenRecordingPermission.h"
#include "platform/core/RunAside.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace brevio {

QCoro::Task<void> runScreenRetention(QPointer<BrevioModel> model, QString root) {
  if (!model || model->mode() == BrevioModel::Mode::Recording || model->isGeneratingNote()) co_return;
  if (!QFileInfo::exists(root)) co_return;
  QSet<QString> recoveryImages;
  for (const QString& path : MeetingRecovery::referencedImagePaths()) recoveryImages.insert(QFileInfo(path).fileName());
  const int keepDays = ScreenRecordingPermission::keepDays();
  const QDateTime now = Clock::shared().now();
  QCoro::Task<void> expiring = runAside([root, recoveryImages, keepDays, now] {
    const ScreenFolderLock lock(root, ScreenFolderLock::Kind::exclusive);
    // Without the lock an agent could be reading a session being removed.
    if (lock.isHeld()) expireScreenFolders(keepDays, recoveryImages, root, now);
  });
  co_await expiring;
}

}  // namespace brevio
