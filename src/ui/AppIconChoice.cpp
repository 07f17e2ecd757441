#include "ui/AppIconChoice.h"

#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>

#include <array>

namespace brevio {

namespace {

constexpr std::array<const char*, 13> names = {"classic", "13a1", "1a", "18a", "3a",  "14a", "12a",
                                               "4a",      "15a",  "8a", "7a",  "10a", "11a"};
constexpr std::array<const char*, 13> earlierNames = {"classic", "frost", "ink",  "coral",  "daydream",   "postmark",
                                                      "aqua",    "marquee", "lcd", "arcade", "riso", "transcript",
                                                      "phosphor"};
constexpr std::array<const char*, 13> shownNames = {"Classic", "Frost", "Ink",  "Coral",  "Daydream",   "Postmark", "Aqua",
                                                    "Marquee", "LCD",   "Arcade", "Riso", "Transcript", "Phosphor"};

QString& iconFolder() {
  static QString folder = QStringLiteral(":/AppIcons");
  return folder;
}

// The artwork built into the program is drawn as vectors; a picture file
// placed in the folder instead takes precedence.
QImage loadArtwork(const QString& stem) {
  const QDir folder(iconFolder());
  QImage picture(folder.filePath(stem + QStringLiteral(".png")));
  if (!picture.isNull()) return picture;
  QSvgRenderer drawing(folder.filePath(stem + QStringLiteral(".svg")));
  if (!drawing.isValid()) return {};
  QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  drawing.render(&painter);
  return image;
}

QHash<int, QImage>& cache() {
  static QHash<int, QImage> images;
  return images;
}

}  // namespace

QList<AppIconChoice> allAppIconChoices() {
  QList<AppIconChoice> all;
  for (size_t i = 0; i < names.size(); ++i) all.append(static_cast<AppIconChoice>(i));
  return all;
}

QString displayName(AppIconChoice choice) { return QString::fromLatin1(shownNames.at(size_t(choice))); }
QString resourceName(AppIconChoice choice) { return QString::fromLatin1(names.at(size_t(choice))); }

std::optional<AppIconChoice> appIconChoiceFromName(const QString& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (name == QLatin1String(names.at(i))) return static_cast<AppIconChoice>(i);
  return std::nullopt;
}

std::optional<AppIconChoice> appIconChoiceFromEarlierName(const QString& name) {
  for (size_t i = 0; i < earlierNames.size(); ++i)
    if (name == QLatin1String(earlierNames.at(i))) return static_cast<AppIconChoice>(i);
  return std::nullopt;
}

QImage appIconImage(AppIconChoice choice) {
  const auto found = cache().constFind(int(choice));
  if (found != cache().constEnd()) return *found;
  QImage image;
  if (choice == AppIconChoice::classic)
    image = QGuiApplication::windowIcon().pixmap(256, 256).toImage();
  else
    image = loadArtwork(resourceName(choice));
  cache().insert(int(choice), image);
  return image;
}

void setAppIconFolder(const QString& folder) {
  iconFolder() = folder;
  cache().clear();
}

}  // namespace brevio
