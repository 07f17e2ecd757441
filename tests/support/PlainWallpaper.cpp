#include "support/PlainWallpaper.h"

#include "platform/core/UserDefaults.h"

#include <QImage>
#include <QUrl>

namespace brevio::test {
namespace {

constexpr char kWallpaperKey[] = "liquidGlassWallpaper";

}  // namespace

PlainWallpaper::PlainWallpaper(const QColor& colour) {
  if (!colour.isValid()) {
    m_ready = true;
    return;
  }
  QImage picture(1400, 900, QImage::Format_RGB32);
  picture.fill(colour);
  const QString path = m_folder.filePath(QStringLiteral("wallpaper.png"));
  m_ready = picture.save(path);
  if (m_ready) UserDefaults::standard().set(QString::fromLatin1(kWallpaperKey), QUrl::fromLocalFile(path).toString());
}

PlainWallpaper::~PlainWallpaper() { UserDefaults::standard().remove(QString::fromLatin1(kWallpaperKey)); }

}  // namespace brevio::test
