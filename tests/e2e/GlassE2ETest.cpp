// The glass of the real application on two desktop pictures: a bright
// sunset in the light appearance and a dark night sky in the dark one. The
// test World has no desktop setting, so our own picture setting names the
// picture; the library's sidebar, the recording pill and the open panel
// card each show the bake of the picture under them, and the bakes land in
// the glass cache on disk.

#include "e2e/Desktop.h"
#include "e2e/PanelOnScreen.h"
#include "e2e/ScreenText.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QUrl>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

enum class Picture { sunset, night };

// A 1280 × 800 picture with large shapes of colour, so the glass over any
// part of the screen shows something of it.
QString paintPicture(World& world, Picture picture) {
  QImage image(1280, 800, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 800);
  if (picture == Picture::sunset) {
    sky.setColorAt(0, QColor(255, 196, 92));
    sky.setColorAt(0.6, QColor(240, 110, 60));
    sky.setColorAt(1, QColor(120, 40, 90));
  } else {
    sky.setColorAt(0, QColor(8, 14, 40));
    sky.setColorAt(1, QColor(30, 50, 110));
  }
  painter.fillRect(image.rect(), sky);
  for (int i = 0; i < 14; ++i) {
    const QPointF centre(90 * i + 40, 160 + 260 * std::sin(i * 1.7) + 200);
    QRadialGradient blob(centre, 70 + 9 * i);
    const QColor colour = picture == Picture::sunset ? QColor::fromHsv((20 + i * 23) % 360, 200, 255)
                                                     : QColor::fromHsv((200 + i * 11) % 360, 180, 200);
    blob.setColorAt(0, colour);
    blob.setColorAt(1, Qt::transparent);
    painter.fillRect(image.rect(), blob);
  }
  painter.end();
  const QString path =
      world.home() + (picture == Picture::sunset ? QStringLiteral("/sunset.png") : QStringLiteral("/night.png"));
  image.save(path);
  return path;
}

// The mean colour of an area of a screenshot.
QColor meanColour(const QString& png, const QRect& area) {
  const QImage image(png);
  long long r = 0, g = 0, b = 0, count = 0;
  for (int y = std::max(0, area.top()); y < std::min(image.height(), area.bottom()); y += 3)
    for (int x = std::max(0, area.left()); x < std::min(image.width(), area.right()); x += 3) {
      const QColor c = image.pixelColor(x, y);
      r += c.red();
      g += c.green();
      b += c.blue();
      ++count;
    }
  if (!count) return {};
  return QColor(int(r / count), int(g / count), int(b / count));
}

int bakedFiles(World& world) {
  return QDir(world.dataHome() + QStringLiteral("/Brevio/LiquidGlass/cache"))
      .entryList({QStringLiteral("*.blg")}, QDir::Files)
      .size();
}

// Pictures the library, the recording pill and the open card on `picture`
// in `appearance`; the mean colours of the sidebar, the pill and the card.
struct Seen {
  QColor sidebar;
  QColor pill;
  QColor card;
};

void pictureTheGlass(World& world, Picture picture, const QString& appearance, Seen& seen) {
  const QString name = (picture == Picture::sunset ? QStringLiteral("sunset-") : QStringLiteral("night-")) + appearance;
  world.setDefault(QStringLiteral("liquidGlassWallpaper"),
                   QUrl::fromLocalFile(paintPicture(world, picture)).toString());
  world.setDefault(QStringLiteral("appearance"), appearance);
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(waitUntil([&] { return bakedFiles(world) >= 1; }, 30000)) << "the sidebar's glass was never baked";
  waitUntilStill(world, QStringLiteral("the library on its baked glass"), *window);
  const QRect sidebar = librarySidebar(*window);
  const QString library = world.screenshot(QStringLiteral("glass-library-") + name, *window);
  seen.sidebar = meanColour(library, sidebar.adjusted(10, 60, -10, -80));

  const int before = bakedFiles(world);
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  ASSERT_TRUE(waitForPanel(world, pid, isRecordingPill, 60000)) << world.appLog().toStdString();
  ASSERT_TRUE(restingPillPoint(world, pid, 20000)) << "the pill never came to rest";
  ASSERT_TRUE(waitUntil([&] { return bakedFiles(world) > before; }, 30000)) << "the pill's glass was never baked";
  // The baked glass is drawn a moment after its file lands; the pill's level
  // and clock never stand still, so no still picture tells when.
  pause(1500);
  const std::optional<ScreenWindow> pill = waitForPanel(world, pid, isRecordingPill, 5000);
  ASSERT_TRUE(pill);
  const QString pillShot = world.screenshot(QStringLiteral("glass-pill-") + name, pill->geometry);
  const QRect capsule(pill->geometry.width() / 2 - 30, 30, 60, 26);
  seen.pill = meanColour(pillShot, capsule);

  const QPoint pillCentre(pill->geometry.center().x(), pill->geometry.top() + 28 + 16);
  const int withPill = bakedFiles(world);
  ASSERT_TRUE(world.desktop().click(pillCentre));
  const std::optional<ScreenWindow> card = waitForPanel(world, pid, isCard, 20000);
  ASSERT_TRUE(card) << world.appLog().toStdString();
  EXPECT_TRUE(waitUntil([&] { return bakedFiles(world) > withPill; }, 30000)) << "the card's glass was never baked";
  pause(2000);  // as for the pill: the card is drawn on its new glass a moment later
  const std::optional<ScreenWindow> settled = panelWindow(world, pid);
  const QRect cardArea = settled ? settled->geometry : card->geometry;
  const QString cardShot = world.screenshot(QStringLiteral("glass-card-") + name, cardArea);
  seen.card = meanColour(cardShot, QRect(40, cardArea.height() - 90, cardArea.width() - 80, 50));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
}

TEST(E2EGlass, OnASunsetInTheLightAppearanceTheGlassTakesItsWarmth) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  Seen seen;
  pictureTheGlass(world, Picture::sunset, QStringLiteral("light"), seen);
  if (HasFatalFailure()) return;
  EXPECT_GT(seen.sidebar.red(), seen.sidebar.blue() + 10) << seen.sidebar.name().toStdString();
  EXPECT_GT(seen.sidebar.lightness(), 150) << seen.sidebar.name().toStdString();
  EXPECT_GT(seen.pill.red(), seen.pill.blue()) << seen.pill.name().toStdString();
  EXPECT_GT(seen.card.red(), seen.card.blue() + 10) << seen.card.name().toStdString();
}

TEST(E2EGlass, OnANightSkyInTheDarkAppearanceTheGlassTakesItsBlue) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  Seen seen;
  pictureTheGlass(world, Picture::night, QStringLiteral("dark"), seen);
  if (HasFatalFailure()) return;
  EXPECT_GT(seen.sidebar.blue(), seen.sidebar.red() + 5) << seen.sidebar.name().toStdString();
  EXPECT_LT(seen.sidebar.lightness(), 100) << seen.sidebar.name().toStdString();
  EXPECT_GT(seen.pill.blue(), seen.pill.red()) << seen.pill.name().toStdString();
  EXPECT_GT(seen.card.blue(), seen.card.red() + 5) << seen.card.name().toStdString();
}

}  // namespace
}  // namespace brevio::e2e
