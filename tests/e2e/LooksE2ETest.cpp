// Pictures of the places where the library's layers meet, in either
// appearance, for a person to look at: a long transcript with its player at
// the top and at the end, the settings scrolled under the card's rounded
// edge, the Calendars card, the feedback sheet over the App Icon tiles, and
// the tray menu. Each picture is checked for what it must show.

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

constexpr int kTurns = 40;

// A note of a long meeting with its recording: a quiet 90 s file is enough
// for the player to show.
bool seedLongMeeting(World& world) {
  const QString audio = world.vault() + QStringLiteral("/long-meeting.wav");
  if (world.run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                        QStringLiteral("-c"), QStringLiteral("1"), audio, QStringLiteral("synth"),
                                        QStringLiteral("90"), QStringLiteral("sine"), QStringLiteral("220"),
                                        QStringLiteral("vol"), QStringLiteral("0.05")}) != 0)
    return false;
  QString transcript;
  for (int i = 0; i < kTurns; ++i)
    transcript += QStringLiteral("[%1:%2] %3: Point number %4 of the plan, said at some length so that it wraps "
                                 "onto a second line in the transcript.\n")
                      .arg(i * 2 / 60)
                      .arg(i * 2 % 60, 2, 10, QLatin1Char('0'))
                      .arg(i % 2 ? QStringLiteral("Speaker 1") : QStringLiteral("You"))
                      .arg(i + 1);
  transcript += QStringLiteral("[1:30] You: The very last line ends here.\n");
  const QString path = world.vault() + QStringLiteral("/meetings/2026/long-meeting.md");
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QStringLiteral("---\ntitle: \"Quarterly plan\"\ndate: %1\naudio: %2\n---\n\n# Quarterly plan\n\n"
                            "## Notes\n\n- The plan holds.\n\n## Transcript\n\n%3")
                 .arg(QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate), audio, transcript)
                 .toUtf8());
  file.close();
  return world.commitVaultAsIs();
}

// Whether any pixel of `area` in the picture differs from the colour at
// its top-left corner: something is drawn there.
bool drawsIn(const QString& png, const QRect& area) {
  const QImage image(png);
  if (image.isNull()) return false;
  const QRect inside = area.intersected(image.rect());
  const QRgb first = image.pixel(inside.topLeft());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (image.pixel(x, y) != first) return true;
  return false;
}

// The brightest grey in `area` of the picture.
int brightestIn(const QString& png, const QRect& area) {
  const QImage image(png);
  int brightest = -1;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) brightest = std::max(brightest, qGray(image.pixel(x, y)));
  return brightest;
}

void scrollDown(World& world, QPoint at, int clicks) {
  for (int i = 0; i < clicks; ++i) world.desktop().click(at, Desktop::Button(5));
}

void pictureTheLooks(World& world, const QString& appearance) {
  ASSERT_TRUE(seedLongMeeting(world));
  world.setDefault(QStringLiteral("appearance"), appearance);
  world.removeDefault(QStringLiteral("brainProvider"));
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();

  // The transcript: the thumb stands at the top of its lane while the list
  // does, and at the end the last line clears the floating player.
  ASSERT_TRUE(clickText(world, QStringLiteral("Quarterly"), librarySidebar(*window)));
  const QRect detail = libraryDetail(*window);
  ASSERT_TRUE(clickText(world, QStringLiteral("Transcript"), detail));
  ASSERT_TRUE(waitForText(world, QStringLiteral("number"), detail));
  waitUntilStill(world, QStringLiteral("the transcript at its top"), *window);
  const QString top = world.screenshot(QStringLiteral("transcript-top-") + appearance, *window);
  // The bar's lane beside the turns, between the tabs and the player.
  const QRect lane(detail.right() - 70, detail.top() + 215, 20, detail.height() - 215 - 170);
  const QRect upperLane = lane.adjusted(0, 0, 0, -lane.height() * 2 / 3);
  const QRect lowerLane = lane.adjusted(0, lane.height() * 2 / 3, 0, 0);
  EXPECT_TRUE(drawsIn(top, upperLane.translated(-window->topLeft()))) << "no thumb at the top of the lane";
  EXPECT_FALSE(drawsIn(top, lowerLane.translated(-window->topLeft())))
      << "something is drawn at the foot of the lane while the list is at its top";
  ScreenChange scrolled(world, detail);
  scrollDown(world, detail.center(), 60);
  scrolled.settled(QStringLiteral("the transcript scrolled to its end"));
  world.screenshot(QStringLiteral("transcript-end-") + appearance, *window);
  const std::optional<QRect> last = waitForText(world, QStringLiteral("very last line ends here"), detail, 10000);
  EXPECT_TRUE(last) << "the last line is covered at the end of the transcript";

  // The settings scrolled to their end: rows stay inside the card.
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Settings\u2026")));
  const QRect card = settingsCard(*window);
  ASSERT_TRUE(waitForText(world, QStringLiteral("Launch"), card));
  ScreenChange settingsScrolled(world, card);
  scrollDown(world, QPoint(card.right() - 200, card.center().y()), 4);
  settingsScrolled.settled(QStringLiteral("the settings scrolled"));
  world.screenshot(QStringLiteral("settings-scrolled-") + appearance, card.adjusted(-20, -20, 20, 20));
  // Further down, the Calendars card: its first line stands off the card's edge.
  std::optional<QRect> calendars;
  for (int i = 0; i < 8 && !calendars; ++i) {
    scrollDown(world, QPoint(card.right() - 200, card.center().y()), 3);
    waitUntilStill(world, QStringLiteral("the settings scrolled further"), card);
    calendars = world.desktop().findText(QStringLiteral("Calendars"), card);
  }
  EXPECT_TRUE(calendars) << "the Calendars card never showed";
  if (calendars)
    world.screenshot(QStringLiteral("settings-calendars-") + appearance,
                     QRect(card.left() + 180, calendars->top() - 10, card.width() - 180, 180));
  // The feedback sheet over the App Icon tiles: every tile lies under the dimming.
  const QRect tabs(card.left(), card.top(), 170, card.height());
  ScreenChange iconPane(world, card);
  ASSERT_TRUE(clickText(world, QStringLiteral("Icon"), tabs));
  iconPane.settled(QStringLiteral("the App Icon pane"));
  const QRect iconArea = card.adjusted(-20, -20, 20, 20);
  const QString icons = world.screenshot(QStringLiteral("settings-app-icon-") + appearance, iconArea);
  ScreenChange sheetShown(world, *window);
  ASSERT_TRUE(clickText(world, QStringLiteral("feedback"), tabs));
  sheetShown.settled(QStringLiteral("the feedback sheet"));
  const QString sheet = world.screenshot(QStringLiteral("feedback-sheet-") + appearance, *window);
  // The shelf's right-most tiles, beside the sheet's 460-point card in the
  // window's middle: bright tiles there, and under the dimming none is.
  const QRect besideSheet(QPoint(window->center().x() + 230 + 4, card.bottom() - 100),
                          QPoint(card.right() - 4, card.bottom() - 36));
  EXPECT_GT(brightestIn(icons, besideSheet.translated(-iconArea.topLeft())), 200) << "no bright tile to look at";
  EXPECT_LT(brightestIn(sheet, besideSheet.translated(-window->topLeft())), 180)
      << "tiles beside the feedback sheet paint undimmed";
  EXPECT_TRUE(waitForText(world, QStringLiteral("email"), *window, 10000)) << "the address field says nothing";
  world.desktop().key(QStringLiteral("Escape"));
  waitUntilStill(world, QStringLiteral("the feedback sheet closing"), *window);
  world.desktop().key(QStringLiteral("Escape"));
  waitUntilStill(world, QStringLiteral("the settings closing"), *window);

  const std::optional<QRect> menu = world.desktop().openTrayMenu(pid);
  ASSERT_TRUE(menu);
  const QString menuShot = world.screenshot(QStringLiteral("tray-menu-") + appearance, menu->adjusted(-4, -4, 4, 4));
  const QImage menuPicture(menuShot);
  ASSERT_FALSE(menuPicture.isNull());
  const int grey = qGray(menuPicture.pixel(8, menuPicture.height() / 2));
  if (appearance == QLatin1String("dark")) EXPECT_LT(grey, 100) << "the tray menu stays light in the dark";
  else EXPECT_GT(grey, 160);
  world.desktop().closeMenu(pid);
}

TEST(E2ELooks, InTheLight) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  pictureTheLooks(world, QStringLiteral("light"));
}

TEST(E2ELooks, InTheDark) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  pictureTheLooks(world, QStringLiteral("dark"));
}

}  // namespace
}  // namespace brevio::e2e
