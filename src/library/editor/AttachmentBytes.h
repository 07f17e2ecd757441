#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

namespace brevio {

// The most of a picture the editor reads to show it; a larger file keeps its
// icon.
inline constexpr qint64 kMostPictureBytes = 64 * 1024 * 1024;

// The bytes of a file a note names, read through the notes folder's room:
// none when `path` lies outside `vaultRoot` or behind a link, is no regular
// file (a FIFO is never waited on) or is larger than `limit`. With `head` >= 0
// only that many bytes are read. Safe on the interface thread: nothing is
// opened that can block.
std::optional<QByteArray> attachmentBytes(const QString& path, const QString& vaultRoot, qint64 limit,
                                          qint64 head = -1);

// The size of the picture a note names, told from the head of its bytes;
// none when it is no picture of the notes folder or its head does not tell.
std::optional<QSize> pictureSize(const QString& path, const QString& vaultRoot);

}  // namespace brevio
