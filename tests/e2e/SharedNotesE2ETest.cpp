// The team's shared notes in the library as a user meets them: a computer in
// a team (its team-sync folder seeded as sync leaves it) shows the "Shared"
// chip; a click lists the team's notes, a click on a teammate's note shows it
// in the reader, and having opened it is kept on disk.

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "support/TeamSlotFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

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
  pause(500);
  world.screenshot(QStringLiteral("shared-reader-") + appearance, *window);
}

TEST(E2ELibrary, TheSharedChipListsTheTeamsNotesAndOpensOneInTheReader) { showsTheTeamsNotes(QStringLiteral("light")); }

TEST(E2ELibrary, TheSharedNotesInTheDarkAppearance) { showsTheTeamsNotes(QStringLiteral("dark")); }

}  // namespace
}  // namespace brevio::e2e
