#include "library/editor/AttachmentBytes.h"

#include "platform/core/RootedFolder.h"

#include <QBuffer>
#include <QImageReader>

namespace brevio {
namespace {

// Enough for the headers of the formats Qt reads, a photo's embedded
// preview and metadata before its size included.
constexpr qint64 kPictureHeadBytes = 256 * 1024;

}  // namespace

std::optional<QByteArray> attachmentBytes(const QString& path, const QString& vaultRoot, qint64 limit, qint64 head) {
  if (path.isEmpty() || vaultRoot.isEmpty()) return std::nullopt;
  const RootedFolder room(vaultRoot);
  const std::optional<QString> relative = room.relativePathOf(path);
  if (!relative) return std::nullopt;
  RootedRead read = room.read(*relative, limit, head);
  return std::move(read.bytes);
}

std::optional<QSize> pictureSize(const QString& path, const QString& vaultRoot) {
  std::optional<QByteArray> head = attachmentBytes(path, vaultRoot, kMostPictureBytes, kPictureHeadBytes);
  if (!head) return std::nullopt;
  QBuffer buffer(&*head);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  const QSize size = QImageReader(&buffer).size();
  if (size.width() <= 0 || size.height() <= 0) return std::nullopt;
  return size;
}

}  // namespace brevio
