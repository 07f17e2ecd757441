#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace brevio::LiquidGlassBake {

// Baked pictures kept across launches in $XDG_DATA_HOME/Brevio/LiquidGlass/cache:
// one file per bake, named by the SHA-256 of its identity, holding a 16-byte
// header ("BGLB", version 1, width, height; little-endian) and the raw
// premultiplied RGBA rows. The 20 most recently used files are kept. Every
// failure is silent: a damaged file is refused (and left to age out), a
// failed write leaves no file.

inline constexpr int kCacheFileLimit = 20;
// The largest side a cache file may claim; a header beyond it is refused
// before any size is computed from it.
inline constexpr quint32 kLargestCachedSide = 16384;

QString cacheDirectory();
QString cacheFileName(const QString& identity);
std::optional<QImage> readCached(const QString& identity);
bool writeCached(const QString& identity, const QImage& image);
void pruneCache(int keeping);

}  // namespace brevio::LiquidGlassBake

