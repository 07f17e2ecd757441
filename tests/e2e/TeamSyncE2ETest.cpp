// Sharing a note with the team as two people meet it, each on their own
// computer (two worlds, two real apps) against one team service on loopback:
// A shares a note from the library through the preview; it shows in B's
// "Shared" list; A's edit reaches B; an edit B makes to its copy while A
// changes the note again keeps both texts on B; and when A stops sharing,
// the note leaves B's list.

#include "e2e/Desktop.h"
#include "e2e/Keyring.h"
#include "e2e/ScreenText.h"
#include "e2e/TeamWorlds.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "support/FakeTeamService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

// A note's file in a vault, with its transcript (which never leaves).
void writeMeeting(const QString& path, const QString& decision) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral("---\ntitle: \"Quarterly planning\"\ndate: 2026-12-17T10:00:00Z\nsummary: \"Plans.\"\n"
                            "tags: [\"Planning\"]\n---\n\n# Quarterly planning\n\n## Notes\n\n- %1\n\n"
                            "## Transcript\n\n[0:01] You: Secret hallway talk.\n")
                 .arg(decision)
                 .toUtf8());
  ASSERT_TRUE(file.commit());
}

QString readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QString teamSlot(const World& world) { return world.dataHome() + QStringLiteral("/Brevio/team-sync"); }

// The shared section's index rows of one note (its copies included).
QList<QJsonObject> sharedRows(const World& world, const QString& noteIdPrefix) {
  QList<QJsonObject> rows;
  const QJsonDocument index = QJsonDocument::fromJson(readFile(teamSlot(world) + QStringLiteral("/shared/index.json")).toUtf8());
  for (const QJsonValue& row : index.object().value("entries").toArray())
    if (row.toObject().value("noteId").toString().startsWith(noteIdPrefix)) rows.append(row.toObject());
  return rows;
}

// A creates "Design Crew", B joins with A's link, A approves B.
void formTeam(World& a, World& b, const QUrl& service) {
  const std::optional<QRect> cardA = openTeamTab(a, service);
  ASSERT_TRUE(cardA) << a.appLog().toStdString();
  ASSERT_TRUE(createTeamSkippingTheKit(a, *cardA, QStringLiteral("Design Crew"), QStringLiteral("Ada")))
      << a.desktop().readText(*cardA).toStdString() << a.appLog().toStdString();
  const QString link = copyInviteLink(a, *cardA);
  ASSERT_FALSE(link.isEmpty()) << a.desktop().readText(*cardA).toStdString();

  const std::optional<QRect> cardB = openTeamTab(b, service);
  ASSERT_TRUE(cardB) << b.appLog().toStdString();
  ASSERT_TRUE(clickText(b, QStringLiteral("Join a team"), *cardB));
  ASSERT_TRUE(waitForText(b, QStringLiteral("Paste the link"), *cardB));
  ASSERT_TRUE(b.desktop().typeText(link));
  ASSERT_TRUE(waitForText(b, QStringLiteral("Join Design Crew"), *cardB)) << b.desktop().readText(*cardB).toStdString();
  ASSERT_TRUE(b.desktop().key(QStringLiteral("Tab")));
  ASSERT_TRUE(b.desktop().key(QStringLiteral("ctrl+a")));
  ASSERT_TRUE(b.desktop().typeText(QStringLiteral("Grace")));
  ASSERT_TRUE(b.desktop().key(QStringLiteral("Return")));
  ASSERT_TRUE(waitForText(b, QStringLiteral("Waiting for approval"), *cardB, 30000)) << b.appLog().toStdString();

  ASSERT_TRUE(clickText(a, QStringLiteral("General"), settingsSidebar(*cardA)));
  ASSERT_TRUE(clickText(a, QStringLiteral("Team"), settingsSidebar(*cardA)));
  const std::optional<QRect> approve = waitForText(a, QStringLiteral("Approve"), *cardA, 30000);
  ASSERT_TRUE(approve) << a.desktop().readText(*cardA).toStdString();
  ASSERT_TRUE(a.desktop().click(approve->center()));
  ASSERT_TRUE(waitForText(a, QStringLiteral("Grace"), *cardA, 30000)) << a.desktop().readText(*cardA).toStdString();
  ASSERT_TRUE(waitForText(b, QStringLiteral("Ada"), *cardB, 60000)) << b.desktop().readText(*cardB).toStdString();
}

TEST(E2ETeamSync, ANoteSharedFromTheLibraryReachesTheTeammateFollowsEditsAndLeaves) {
  test::FakeTeamService service;
  test::FakeTeamServiceServer server(service);
  ASSERT_TRUE(server.listen());

  World a;
  ASSERT_TRUE(a.ready()) << a.problem().toStdString();
  const QString note = a.vault() + QStringLiteral("/meetings/2026/12/planning.md");
  writeMeeting(note, QStringLiteral("Hire two designers."));
  ASSERT_TRUE(a.commitVaultAsIs());
  World b;
  ASSERT_TRUE(b.ready()) << b.problem().toStdString();
  auto keyringA = startKeyring(a);
  auto keyringB = startKeyring(b);
  ASSERT_TRUE(keyringA && keyringB);
  formTeam(a, b, server.baseUrl());
  if (HasFatalFailure()) return;

  // A's library learns who is in the team at one of its refreshes; A shares
  // once it knows Grace, the one other member, so the note is sealed for her too.
  ASSERT_TRUE(waitFor(QStringLiteral("A's library to learn that Grace is in the team"),
                      [&] { return a.appLog().contains(QStringLiteral("notes shared from here now reach 1 other member")); },
                      60000))
      << a.appLog().toStdString();
  // A shares the note from its library: the note's menu, the preview, Share.
  const std::optional<QRect> windowA = libraryWindow(a, a.app()->pid());
  ASSERT_TRUE(windowA);
  ASSERT_TRUE(openNoteMenu(a, *windowA, QStringLiteral("Quarterly"))) << a.desktop().readText(*windowA).toStdString();
  ASSERT_TRUE(a.desktop().chooseMenuEntry(a.app()->pid(), QStringLiteral("Share with Design Crew")))
      << a.desktop().readText(*windowA).toStdString();
  const std::optional<QRect> preview = waitForText(a, QStringLiteral("Only this note is shared"), *windowA);
  a.screenshot(QStringLiteral("team-share-preview"), *windowA);
  ASSERT_TRUE(preview) << a.desktop().readText(*windowA).toStdString();
  const QString previewText = a.desktop().readText(*windowA);
  EXPECT_TRUE(previewText.contains(QStringLiteral("Hire two designers"))) << previewText.toStdString();
  EXPECT_FALSE(previewText.contains(QStringLiteral("hallway"))) << previewText.toStdString();
  // The teammate is named as she joined, not after her computer.
  EXPECT_TRUE(waitForText(a, QStringLiteral("Grace can read it"), *windowA, 30000)) << previewText.toStdString();
  ASSERT_TRUE(a.desktop().key(QStringLiteral("Return")));
  const QRect detailA = libraryDetail(*windowA);
  ASSERT_TRUE(waitUntil([&] { return a.desktop().findText(QStringLiteral("Shared"), detailA).has_value() &&
                                     !a.desktop().findText(QStringLiteral("Sharing"), detailA).has_value(); },
                        60000))
      << a.desktop().readText(detailA).toStdString() << a.appLog().toStdString();
  a.screenshot(QStringLiteral("team-share-chip"), *windowA);
  const QString syncId =
      QRegularExpression(QStringLiteral("syncId: *\"?([0-9a-f-]{36})")).match(readFile(note)).captured(1);
  ASSERT_FALSE(syncId.isEmpty()) << readFile(note).toStdString();

  // B lists it under "Shared" once its sync comes round (every minute).
  const std::optional<QRect> windowB = libraryWindow(b, b.app()->pid());
  ASSERT_TRUE(windowB);
  ASSERT_TRUE(closeSettings(b, *windowB));
  const QRect sidebarB = librarySidebar(*windowB);
  ASSERT_TRUE(waitForText(b, QStringLiteral("Shared"), sidebarB, 240000)) << b.desktop().readText(sidebarB).toStdString();
  ASSERT_TRUE(clickText(b, QStringLiteral("Shared"), sidebarB));
  ASSERT_TRUE(waitForText(b, QStringLiteral("Quarterly"), sidebarB, 240000))
      << b.desktop().readText(sidebarB).toStdString() << b.appLog().toStdString();
  b.screenshot(QStringLiteral("team-shared-list"), *windowB);
  ASSERT_TRUE(clickText(b, QStringLiteral("Quarterly"), sidebarB));
  const QRect detailB = libraryDetail(*windowB);
  ASSERT_TRUE(waitForText(b, QStringLiteral("Hire two designers"), detailB)) << b.desktop().readText(detailB).toStdString();
  EXPECT_TRUE(waitForText(b, QStringLiteral("Shared by Ada"), detailB, 30000)) << b.desktop().readText(detailB).toStdString();
  EXPECT_TRUE(waitForText(b, QStringLiteral("Shared by Ada"), sidebarB, 30000)) << b.desktop().readText(sidebarB).toStdString();
  EXPECT_FALSE(readFile(teamSlot(b) + QStringLiteral("/shared/") + syncId + QStringLiteral(".md")).contains("hallway"));
  b.screenshot(QStringLiteral("team-shared-reader"), *windowB);

  // A adds a line in the note's editor; the chip says the changes are not
  // shared; A shares them.
  const auto typeLineAfter = [&](const QString& lineText, const QString& added) {
    const std::optional<QRect> line = waitForText(a, lineText, detailA);
    ASSERT_TRUE(line) << a.desktop().readText(detailA).toStdString();
    ASSERT_TRUE(a.desktop().click(QPoint(line->right() + 2, line->center().y())));
    ASSERT_TRUE(a.desktop().key(QStringLiteral("End")));
    ASSERT_TRUE(a.desktop().key(QStringLiteral("Return")));
    ASSERT_TRUE(a.desktop().typeText(added));
    ASSERT_TRUE(waitUntil([&] { return readFile(note).contains(added); }, 30000)) << readFile(note).toStdString();
  };
  typeLineAfter(QStringLiteral("designers."), QStringLiteral("Open a studio in Lisbon."));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitForText(a, QStringLiteral("Share changes"), detailA, 30000)) << a.desktop().readText(detailA).toStdString();
  a.screenshot(QStringLiteral("team-share-changes"), *windowA);
  ASSERT_TRUE(clickText(a, QStringLiteral("Share changes"), detailA));
  ASSERT_TRUE(waitUntil([&] { return !a.desktop().findText(QStringLiteral("Changes not shared"), detailA).has_value(); },
                        30000))
      << a.desktop().readText(detailA).toStdString();
  const QString bCopy = teamSlot(b) + QStringLiteral("/shared/") + syncId + QStringLiteral(".md");
  ASSERT_TRUE(waitUntil([&] { return readFile(bCopy).contains(QStringLiteral("Lisbon")); }, 240000))
      << readFile(bCopy).toStdString() << b.appLog().toStdString();
  ASSERT_TRUE(waitForText(b, QStringLiteral("Lisbon"), detailB, 120000)) << b.desktop().readText(detailB).toStdString();

  // B edits its copy while A changes the note again: B keeps its edits, and
  // A's text waits beside them as a conflict copy.
  {
    QFile file(bCopy);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("\n- Grace: ask about the budget first.\n");
  }
  typeLineAfter(QStringLiteral("Lisbon."), QStringLiteral("Budget approved."));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitForText(a, QStringLiteral("Share changes"), detailA, 30000));
  ASSERT_TRUE(clickText(a, QStringLiteral("Share changes"), detailA));
  const QString conflictCopy = teamSlot(b) + QStringLiteral("/shared/") + syncId + QStringLiteral(" (conflict copy).md");
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(conflictCopy); }, 240000)) << b.appLog().toStdString();
  EXPECT_TRUE(readFile(conflictCopy).contains(QStringLiteral("Budget approved")));
  EXPECT_TRUE(readFile(bCopy).contains(QStringLiteral("ask about the budget")));
  EXPECT_FALSE(readFile(bCopy).contains(QStringLiteral("Budget approved")));

  // A stops sharing from the chip's menu; the note leaves B's list, once the
  // receipt beside the chip has gone.
  ASSERT_TRUE(waitFor(QStringLiteral("the receipt \"Changes shared\" beside the chip to go"),
                      [&] { return !a.desktop().findText(QStringLiteral("Changes shared"), detailA).has_value(); },
                      30000))
      << a.desktop().readText(detailA).toStdString();
  const std::optional<QRect> chip = waitForText(a, QStringLiteral("Shared"), detailA);
  ASSERT_TRUE(chip);
  ASSERT_TRUE(a.desktop().click(chip->center()));
  a.screenshot(QStringLiteral("team-share-chip-menu"), *windowA);
  ASSERT_TRUE(a.desktop().chooseMenuEntry(a.app()->pid(), QStringLiteral("Stop sharing")))
      << a.desktop().readText(*windowA).toStdString();
  ASSERT_TRUE(waitUntil([&] { return !a.desktop().findText(QStringLiteral("Shared"), detailA).has_value(); }, 60000));
  ASSERT_TRUE(waitUntil([&] { return !b.desktop().findText(QStringLiteral("Quarterly"), sidebarB).has_value(); }, 240000))
      << b.desktop().readText(sidebarB).toStdString() << b.appLog().toStdString();
  b.screenshot(QStringLiteral("team-shared-list-after-stop"), *windowB);
  // B's own edits outlive the deletion, as a stamped copy.
  bool keptEdits = false;
  for (const QJsonObject& copyRow : sharedRows(b, syncId))
    if (readFile(teamSlot(b) + QStringLiteral("/shared/") + copyRow.value("fileName").toString()).contains("budget"))
      keptEdits = true;
  EXPECT_TRUE(keptEdits);
}

}  // namespace
}  // namespace brevio::e2e
