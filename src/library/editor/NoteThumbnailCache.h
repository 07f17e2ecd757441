#pragma once

#include <QImage>
#include <QMutex>
#include <QSize>
#include <QString>

#include <map>
#include <optional>

namespace brevio {

// Posted on the main thread when a preview for a note's attachment arrived;
// editors then draw their attachments again.
inline constexpr char kNoteThumbnailReady[] = "BrevioNoteThumbnailReady";

// The process's store of attachment previews, by file path. Previews are made
// off the main thread at the size they are shown, never at the file's own,
// so opening a note never waits for a photo to decode. Entries stay while the
// process runs; a file whose preview is stored is not read again.
class NoteThumbnailCache {
 public:
  static NoteThumbnailCache& shared();

  std::optional<QImage> thumbnail(const QString& path) const;
  void store(const QString& path, const QImage& image);
  // Makes a preview of `path` fitting `size` (device pixels) unless one is
  // stored; posts kNoteThumbnailReady once it is. Files that are no picture,
  // or no file of the notes folder `vaultRoot`, get none and keep their icon.
  void request(const QString& path, const QString& vaultRoot, const QSize& size);

  // The picture in the file scaled down to fit `size`; null when it cannot
  // be read. Its bytes are read through the notes folder's room (never
  // through a link, never from a FIFO, within a bound), then decoded from
  // memory. Runs on any thread.
  static QImage makeThumbnail(const QString& path, const QString& vaultRoot, const QSize& size);

 private:
  NoteThumbnailCache() = default;

  mutable QMutex m_lock;
  std::map<QString, QImage> m_store;
};

}  // namespace brevio
