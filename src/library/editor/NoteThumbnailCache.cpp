#include "library/editor/NoteThumbnailCache.h"

#include "library/editor/AttachmentBytes.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/PostedHandover.h"

#include <QThreadPool>
#include <QBuffer>

#include <QImageReader>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>

namespace brevio {

NoteThumbnailCache& NoteThumbnailCache::shared() {
  static NoteThumbnailCache cache;
  return cache;
}

std::optional<QImage> NoteThumbnailCache::thumbnail(const QString& path) const {
  const QMutexLocker locker(&m_lock);
  const auto found = m_store.find(path);
  if (found == m_store.end()) return std::nullopt;
  return found->second;
}

void NoteThumbnailCache::store(const QString& path, const QImage& image) {
  const QMutexLocker locker(&m_lock);
  m_store[path] = image;
}

QImage NoteThumbnailCache::makeThumbnail(const QString& path, const QString& vaultRoot, const QSize& size) {
  std::optional<QByteArray> bytes = attachmentBytes(path, vaultRoot, kMostPictureBytes);
  if (!bytes) return {};
  QBuffer buffer(&*bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  if (!full.isValid() || full.isEmpty()) return {};
  // Decoding at the shown size keeps a large photo from being held whole.
  if (full.width() > size.width() || full.height() > size.height())
    reader.setScaledSize(full.scaled(size, Qt::KeepAspectRatio));
  return reader.read();
}

void NoteThumbnailCache::request(const QString& path, const QString& vaultRoot, const QSize& size) {
  if (path.isEmpty() || thumbnail(path)) return;
  // Requests under way are not remembered: a second ask before the first
  // answer only makes the same preview twice.
  QThreadPool::globalInstance()->start(handedOver([path, vaultRoot, size] {
    const QImage image = makeThumbnail(path, vaultRoot, size);
    if (image.isNull()) return;
    shared().store(path, image);
    NotificationCenter::shared().post(QString::fromLatin1(kNoteThumbnailReady));
  }));
}

}  // namespace brevio
