#include "ui/glass/LiquidGlassBakeCache.h"

#include "platform/core/AppPaths.h"
#include "platform/core/Crypto.h"
#include "ui/glass/LiquidGlassBakeRender.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace brevio::LiquidGlassBake {

namespace {

constexpr char kMagic[4] = {'B', 'G', 'L', 'B'};
constexpr quint32 kVersion = 1;
constexpr qint64 kHeaderBytes = 16;

QString cacheFilePath(const QString& identity) {
  return QDir(cacheDirectory()).filePath(cacheFileName(identity));
}

// The pixel bytes a header promises, or none when the header is not ours or
// claims sizes beyond what a bake makes (checked before multiplying).
std::optional<qint64> promisedPixelBytes(const char* header) {
  if (std::memcmp(header, kMagic, 4) != 0) return std::nullopt;
  if (qFromLittleEndian<quint32>(header + 4) != kVersion) return std::nullopt;
  const quint32 width = qFromLittleEndian<quint32>(header + 8);
  const quint32 height = qFromLittleEndian<quint32>(header + 12);
  if (width == 0 || height == 0 || width > kLargestCachedSide || height > kLargestCachedSide) return std::nullopt;
  return qint64(width) * qint64(height) * 4;
}

}  // namespace

QString cacheDirectory() {
  const QString folder = QDir(appDataFolder()).filePath(QStringLiteral("LiquidGlass/cache"));
  QDir().mkpath(folder);
  return folder;
}

QString cacheFileName(const QString& identity) {
  const QByteArray digest = crypto::sha256(identity.toUtf8());
  return crypto::hexPairs(digest).join(QString()) + QStringLiteral(".blg");
}

std::optional<QImage> readCached(const QString& identity) {
  QFile file(cacheFilePath(identity));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const qint64 size = file.size();
  if (size < kHeaderBytes + 1) return std::nullopt;
  char header[kHeaderBytes];
  if (file.read(header, kHeaderBytes) != kHeaderBytes) return std::nullopt;
  const std::optional<qint64> pixelBytes = promisedPixelBytes(header);
  if (!pixelBytes || size != kHeaderBytes + *pixelBytes) return std::nullopt;
  const int width = int(qFromLittleEndian<quint32>(header + 8));
  const int height = int(qFromLittleEndian<quint32>(header + 12));
  QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
  if (image.isNull()) return std::nullopt;
  const qint64 rowBytes = qint64(width) * 4;
  for (int y = 0; y < height; ++y) {
    if (file.read(reinterpret_cast<char*>(image.scanLine(y)), rowBytes) != rowBytes) return std::nullopt;
  }
  file.close();
  // Reading counts as use, so pruning keeps what is read.
  if (file.open(QIODevice::ReadWrite)) {
    file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    file.close();
  }
  return image;
}

bool writeCached(const QString& identity, const QImage& image) {
  const std::optional<RgbaBytes> pixels = rgbaBytes(image);
  if (!pixels) return false;
  if (quint32(pixels->width) > kLargestCachedSide || quint32(pixels->height) > kLargestCachedSide) return false;
  QByteArray contents;
  contents.reserve(qsizetype(kHeaderBytes) + qsizetype(pixels->bytes.size()));
  contents.append(kMagic, 4);
  char field[4];
  for (const quint32 value : {kVersion, quint32(pixels->width), quint32(pixels->height)}) {
    qToLittleEndian<quint32>(value, field);
    contents.append(field, 4);
  }
  contents.append(reinterpret_cast<const char*>(pixels->bytes.data()), qsizetype(pixels->bytes.size()));
  QSaveFile file(cacheFilePath(identity));
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(contents) != contents.size() || !file.commit()) return false;
  pruneCache(kCacheFileLimit);
  return true;
}

void pruneCache(int keeping) {
  QDir folder(cacheDirectory());
  if (!folder.exists()) return;
  QFileInfoList files = folder.entryInfoList({QStringLiteral("*.blg")}, QDir::Files, QDir::NoSort);
  if (files.size() <= keeping) return;
  std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
    return a.lastModified() < b.lastModified();
  });
  for (qsizetype i = 0; i < files.size() - keeping; ++i) QFile::remove(files.at(i).filePath());
}

}  // namespace brevio::LiquidGlassBake
