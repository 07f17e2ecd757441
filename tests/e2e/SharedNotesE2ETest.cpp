// The team's shared notes in the library as a user meets them: a computer in
// a team (its team-sync folder seeded as sync leaves it) shows the "Shared"
// chip; a click lists the team's notes, a click on a teammate's note shows it
// in the reader, and having opened it is kept on disk.

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/TeamWorlds.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "support/TeamSlotFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

QString writeNote(const World& world, const QString& relative, const QString& title, const QDateTime& date,
                  const QString& tag) {
  const QString path = world.vault() + QStringLiteral("/meetings/") + relative;
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (file.open(QIODevice::WriteOnly))
    file.write(QStringLiteral("---\ntitle: \"%1\"\ndate: %2\nsummary: \"About %1.\"\ntags: [\"%3\"]\n---\n\n# %1\n\n"
                              "## Notes\n\n- We agreed.\n\n## Transcript\n\n[0:01] You: Hello.\n")
                   .arg(title, date.toString(Qt::ISODate), tag)
                   .toUtf8());
  return path;
}

QString seenVersion(const World& world, const QString& noteId) {
  QFile file(world.dataHome() + QStringLiteral("/Brevio/team-sync/share-decisions.json"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object().value("seen").toObject().value(noteId).toString();
}

int brightestIn(const QString& png, const QRect& area) {
  const QImage image(png);
  int brightest = -1;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) brightest = std::max(brightest, qGray(image.pixel(x, y)));
  return brightest;
}

int darkestIn(const QString& png, const QRect& area) {
  const QImage image(png);
  int darkest = 256;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
  return darkest;
}

void showsTheTeamsNotes(const QString& appearance) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const QString mine = writeNote(world, QStringLiteral("2026/planning.md"), QStringLiteral("Quarterly planning"),
                                 now.addDays(-3), QStringLiteral("Planning"));
  writeNote(world, QStringLiteral("2026/budget.md"), QStringLiteral("Budget review"), now.addDays(-1),
            QStringLiteral("Finance"));
  ASSERT_TRUE(world.commitVaultAsIs());
  test::TeamSlotFixture::write(world.dataHome() + QStringLiteral("/Brevio/team-sync"), now, mine);
  world.setDefault(QStringLiteral("appearance"), appearance);
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << "no library window; the log:\n" << world.appLog().toStdString();
  const QRect sidebar = librarySidebar(*window);
  ASSERT_TRUE(waitForText(world, QStringLiteral("Budget"), sidebar)) << world.desktop().readText(*window).toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Shared"), sidebar)) << world.desktop().readText(sidebar).toStdString();
  world.screenshot(QStringLiteral("shared-chip-") + appearance, *window);

  // A note not yet shared offers the preview: its card takes the library's
  // appearance, its heading and the note's text in the appearance's ink.
  ASSERT_TRUE(openNoteMenu(world, *window, QStringLiteral("Budget")));
  ASSERT_TRUE(world.desktop().chooseMenuEntry(world.app()->pid(), QStringLiteral("Share with Design Crew")));
  const std::optional<QRect> foot = waitForText(world, QStringLiteral("Only this note is shared"), *window);
  ASSERT_TRUE(foot) << world.desktop().readText(*window).toStdString();
  // The card stands in the window's middle, above its closing line.
  const QRect cardBand(window->center().x() - 250, window->top(), 500, foot->bottom() - window->top());
  const std::optional<QRect> note = waitForText(world, QStringLiteral("We agreed"), cardBand);
  ASSERT_TRUE(note) << world.desktop().readText(cardBand).toStdString();
  const std::optional<QRect> heading = waitForText(world, QStringLiteral("Share with"), cardBand);
  ASSERT_TRUE(heading) << world.desktop().readText(*window).toStdString();
  const QString preview = world.screenshot(QStringLiteral("team-share-preview-") + appearance, *window);
  const bool dark = appearance == QLatin1String("dark");
  for (const QRect& text : {*heading, *note}) {
    const QRect inPicture = text.translated(-window->topLeft());
    // The ink is the extreme grey under the words: white in dark, black in light.
    if (dark)
      EXPECT_GT(brightestIn(preview, inPicture), 200) << "the sheet's text stays dark in the dark";
    else
      EXPECT_LT(darkestIn(preview, inPicture), 60) << "the sheet's text is faint in the light";
  }
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Escape")));
  ASSERT_TRUE(waitUntil([&] { return !world.desktop().findText(QStringLiteral("Only this note"), *window); }, 10000));

  // The chip lists the team's notes: teammates' and the user's own.
  ASSERT_TRUE(clickText(world, QStringLiteral("Shared"), sidebar));
  ASSERT_TRUE(waitForText(world, QStringLiteral("Roadmap"), sidebar)) << world.desktop().readText(sidebar).toStdString();
  const QString listed = world.desktop().readText(sidebar);
  EXPECT_TRUE(listed.contains(QStringLiteral("Hiring"))) << listed.toStdString();
  EXPECT_TRUE(listed.contains(QStringLiteral("Quarterly"))) << listed.toStdString();  // the user's own shared note
  EXPECT_FALSE(listed.contains(QStringLiteral("Budget"))) << listed.toStdString();
  world.screenshot(QStringLiteral("shared-list-") + appearance, *window);

  // A teammate's note opens in the reader and counts as opened, on disk too.
  EXPECT_EQ(seenVersion(world, QStringLiteral("n-roadmap")), QStringLiteral("3-dev-ana"));
  ASSERT_TRUE(clickText(world, QStringLiteral("Roadmap"), sidebar));
  const QRect card = libraryDetail(*window);
  ASSERT_TRUE(waitForText(world, QStringLiteral("launch plan"), card)) << world.desktop().readText(card).toStdString();
  EXPECT_TRUE(world.desktop().readText(card).contains(QStringLiteral("Shared by"))) << world.desktop().readText(card).toStdString();
  EXPECT_TRUE(waitUntil([&] { return seenVersion(world, QStringLiteral("n-roadmap")) == QStringLiteral("4-dev-ana"); },
                        10000));
  waitUntilStill(world, QStringLiteral("the shared note"), *window);
  world.screenshot(QStringLiteral("shared-reader-") + appearance, *window);
}

TEST(E2ELibrary, TheSharedChipListsTheTeamsNotesAndOpensOneInTheReader) { showsTheTeamsNotes(QStringLiteral("light")); }

TEST(E2ELibrary, TheSharedNotesInTheDarkAppearance) { showsTheTeamsNotes(QStringLiteral("dark")); }

}  // namespace
}  // namespace brevio::e2e
