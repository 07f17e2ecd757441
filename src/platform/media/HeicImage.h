#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace brevio {

// HEIC stills through libheif (Qt reads no HEIF here). Safe from any thread.

// The image as one HEVC-coded HEIC picture at `quality` (0 to 1, lossy);
// none when the image is null or the encoder is missing or fails.
std::optional<QByteArray> encodeHeic(const QImage& image, double quality);

// Whether the bytes begin like a HEIF file (an "ftyp" box of a HEIF brand).
bool looksLikeHeif(const QByteArray& head);

// The primary picture of HEIC bytes; a null image when they do not decode.
QImage decodeHeic(const QByteArray& bytes);

// A stored picture, HEIC or any format Qt reads, for showing: scaled down
// (aspect kept) to cover `coverAtLeast` when given and smaller than the file.
// A null image when the file is missing or unreadable.
QImage readPicture(const QString& path, std::optional<QSize> coverAtLeast = std::nullopt);

}  // namespace brevio
