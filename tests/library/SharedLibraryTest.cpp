// The library's team half offscreen over a team-sync folder: the "Shared"
// chip with its new mark, the shared list of own and teammates' notes, the
// reader of a teammate's note, and leaving the list by a tag.

#include "library/LibraryFixture.h"
#include "library/detail/LibraryAskBar.h"
#include "library/detail/LibraryDetailPane.h"
#include "library/detail/MeetingDetailView.h"
#include "ui/NotesMarkdownView.h"
#include "library/detail/SharedNoteReader.h"
#include "library/sidebar/LibraryFilterRow.h"
#include "library/sidebar/LibraryNoteList.h"
#include "library/sidebar/SharedNotesList.h"
#include "library/tags/TagChip.h"
#include "library/window/LibraryState.h"
#include "library/window/LibraryView.h"
#include "panel/BrevioModel.h"
#include "support/RenderedContrast.h"
#include "support/TeamSlotFixture.h"
#include "support/TestSupport.h"
#include "team/TeamLibraryModel.h"
#include "ui/EmptyState.h"
#include "ui/PopupAppearance.h"
#include "ui/Theme.h"
#include "ui/TranscriptActions.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::libraryNoteText;
using test::TeamSlotFixture;

const QDateTime kNow = QDateTime::currentDateTime();

class SharedLibraryTest : public ::testing::Test {
 protected:
  SharedLibraryTest() {
    mine = vault.add(QStringLiteral("2026/mine.md"),
                     libraryNoteText(QStringLiteral("Quarterly planning"), kNow.addDays(-3), {"Planning"}));
    privateNote = vault.add(QStringLiteral("2026/private.md"),
              libraryNoteText(QStringLiteral("One on one"), kNow.addDays(-2), {"People"}));
    vault.commitAll();
    slot.root = test::makeTempFolder(QStringLiteral("team")) + QStringLiteral("/team-sync");
    state = std::make_unique<LibraryState>(LibraryServices::system());
  }

  void open(bool enrolledTeam = true) {
    if (enrolledTeam) TeamSlotFixture::write(slot.root, kNow.toUTC(), mine);
    team.attach(slot);
    state->setTeam(team);
    view = std::make_unique<LibraryView>(*state, &model);
    view->resize(1240, 838);
    view->show();
    QSignalSpy applied(state.get(), &LibraryState::reloadApplied);
    state->reload();
    ASSERT_TRUE(applied.wait(10000));
    QApplication::processEvents();
  }

  SharedNotesList* list() const { return view->sharedList(); }

  void clickEntry(const QString& id) {
    const QRect rect = list()->entryRect(id);
    ASSERT_TRUE(rect.isValid()) << id.toStdString();
    QTest::mouseClick(list()->listView()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QApplication::processEvents();
  }

  QStringList listedIds() const {
    QStringList ids;
    for (const SharedListEntry& entry : list()->entries()) ids << entry.id();
    return ids;
  }

  QString shot(const QString& name) {
    QApplication::processEvents();
    return test::saveScreenshot(view.get(), name);
  }

  test::LibraryVault vault;
  QString mine;
  QString privateNote;
  TeamPaths slot;
  TeamLibraryModel team;
  BrevioModel model;
  std::unique_ptr<LibraryState> state;
  std::unique_ptr<LibraryView> view;
};

TEST_F(SharedLibraryTest, TheSharedChipShowsTheTeamsNotesAndOpensATeammatesNoteInTheReader) {
  open();
  TagChip* chip = view->filterRow()->sharedChip();
  ASSERT_NE(chip, nullptr);
  EXPECT_TRUE(chip->isVisible());
  EXPECT_EQ(chip->accessibleName(), QStringLiteral("Show what the team shares, 1 new"));
  shot(QStringLiteral("library-shared-chip"));

  state->setActiveTag(QStringLiteral("Planning"));
  QTest::mouseClick(chip, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(state->sharedActive());
  EXPECT_EQ(state->activeTag(), std::nullopt);  // the chip clears the tag filter
  EXPECT_TRUE(list()->isVisible());
  EXPECT_FALSE(view->noteList()->isVisible());
  // Newest first: the teammate's note shared an hour ago, the own note two
  // hours ago, then yesterday's and an old one.
  EXPECT_EQ(listedIds(), (QStringList{QStringLiteral("n-roadmap"), QStringLiteral("own:") + mine,
                                      QStringLiteral("n-hiring"), QStringLiteral("n-retro")}));
  EXPECT_EQ(sharedEntryAccessibility(list()->entries()[1]),
            QStringLiteral("Open Quarterly planning, shared by you"));
  shot(QStringLiteral("library-shared-list-light"));

  clickEntry(QStringLiteral("n-roadmap"));
  EXPECT_EQ(state->sharedSelection(), QStringLiteral("n-roadmap"));
  SharedNoteReader* reader = view->sharedReader();
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(reader->isVisible());
  EXPECT_FALSE(view->detailPane()->isVisible());
  EXPECT_EQ(reader->titleLabel()->text(), QStringLiteral("Roadmap review"));
  EXPECT_TRUE(reader->bylineLabel()->text().startsWith(QStringLiteral("Shared by Ana's laptop \u00B7 ")));
  // Opening it counted as seen: saved, and the chip's mark is gone.
  EXPECT_EQ(team.newSharedCount(), 0);
  QFile decisions(slot.root + QStringLiteral("/share-decisions.json"));
  ASSERT_TRUE(decisions.open(QIODevice::ReadOnly));
  EXPECT_EQ(QJsonDocument::fromJson(decisions.readAll()).object().value("seen").toObject().value("n-roadmap"),
            QJsonValue("4-dev-ana"));
  EXPECT_EQ(view->filterRow()->sharedChip()->accessibleName(), QStringLiteral("Show what the team shares"));
  // Below the reader the note can be copied, nothing else.
  EXPECT_TRUE(view->askBar()->noteActions()->isVisible());
  EXPECT_TRUE(view->askBar()->copyNoteButton()->isVisible());
  EXPECT_FALSE(view->askBar()->shareButton()->isVisible());
  EXPECT_FALSE(view->askBar()->deleteButton()->isVisible());
  EXPECT_EQ(view->askBar()->noteCopyText(), reader->item().markdown);
  // The received note cannot be changed from the reader.
  const QList<DisplayBlock> before = reader->body()->blocks();
  for (const DisplayBlock& block : before) reader->body()->clickTask(block.index);
  EXPECT_EQ(reader->body()->blocks(), before);
  shot(QStringLiteral("library-shared-reader-light"));

  Theme::setAppearanceName(view.get(), QStringLiteral("dark"));
  view->applyAppearance();
  view->update();
  shot(QStringLiteral("library-shared-reader-dark"));

  // A second click closes it again, without touching the decisions.
  clickEntry(QStringLiteral("n-roadmap"));
  EXPECT_EQ(state->sharedSelection(), std::nullopt);
  EXPECT_EQ(view->sharedReader(), nullptr);
  EXPECT_TRUE(view->detailPane()->isVisible());
  shot(QStringLiteral("library-shared-list-dark"));

  // The own note opens in the detail as a vault note.
  clickEntry(QStringLiteral("own:") + mine);
  EXPECT_EQ(state->selection(), mine);
  EXPECT_EQ(state->sharedSelection(), std::nullopt);
  EXPECT_TRUE(state->isSharedEntryActive(list()->entries()[1]));
  EXPECT_EQ(view->sharedReader(), nullptr);
  EXPECT_TRUE(view->askBar()->deleteButton()->isVisible());
  // The own note carries the team mark in the meeting list (its text changed
  // since it was shared).
  EXPECT_EQ(team.shareState(*state->note(mine)), TeamShareState::changed);

  // A tag chip leaves the shared list and filters by its tag.
  QPushButton* tag = view->filterRow()->chip(QStringLiteral("People"));
  ASSERT_NE(tag, nullptr);
  QTest::mouseClick(tag, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(state->showingShared());
  EXPECT_EQ(state->activeTag(), QStringLiteral("People"));
  EXPECT_TRUE(view->noteList()->isVisible());
  EXPECT_FALSE(list()->isVisible());
  state->setActiveTag(QStringLiteral("Planning"));
  shot(QStringLiteral("library-shared-own-note-in-list"));
}

TEST_F(SharedLibraryTest, TheChipTogglesTheListAndATeamLeftBehindHidesIt) {
  open();
  TagChip* chip = view->filterRow()->sharedChip();
  ASSERT_NE(chip, nullptr);
  QTest::mouseClick(chip, Qt::LeftButton);
  QApplication::processEvents();
  clickEntry(QStringLiteral("n-hiring"));
  EXPECT_EQ(state->sharedSelection(), QStringLiteral("n-hiring"));
  QTest::mouseClick(view->filterRow()->sharedChip(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(state->showingShared());
  EXPECT_EQ(state->sharedSelection(), std::nullopt);

  // Leaving the team while the list shows: the list counts as off.
  state->toggleSharedFilter();
  ASSERT_TRUE(state->sharedActive());
  QFile::remove(slot.root + QStringLiteral("/state.json"));
  team.refresh();
  QApplication::processEvents();
  EXPECT_FALSE(state->sharedActive());
  EXPECT_EQ(view->filterRow()->sharedChip(), nullptr);
  EXPECT_TRUE(view->noteList()->isVisible());
}

// With a team, Share below a note asks where to: the team entry (only for a
// note not shared yet) opens the share preview, "Share…" saves a file.
TEST_F(SharedLibraryTest, TheShareButtonOffersTheTeamForANoteNotSharedYet) {
  open();
  LibraryAskBar* ask = view->askBar();
  EXPECT_EQ(ask->shareButton()->options().tip, QStringLiteral("Share"));
  const auto menuTexts = [&] {
    QStringList texts;
    for (const QAction* action : ask->shareMenu()->actions())
      texts << (action->isSeparator() ? QStringLiteral("|") : action->text() + (action->isEnabled() ? "" : " (off)"));
    return texts;
  };

  state->setSelection(privateNote);
  QApplication::processEvents();
  QCursor::setPos(500, 500);  // where the screen leaves the menu room above the pointer
  QTest::mouseClick(ask->shareButton(), Qt::LeftButton);
  ASSERT_NE(ask->shareMenu(), nullptr);
  EXPECT_TRUE(ask->shareMenu()->isVisible());
  EXPECT_EQ(menuTexts(), (QStringList{QStringLiteral("Share with Design Crew\u2026"), QStringLiteral("|"),
                                      QStringLiteral("Share\u2026")}));
  // Above the pointer, its right edge 13 px right of it.
  EXPECT_EQ(ask->shareMenu()->geometry().right() + 1, QCursor::pos().x() + 13);
  EXPECT_LT(ask->shareMenu()->geometry().bottom(), QCursor::pos().y());
  test::saveScreenshot(ask->shareMenu(), QStringLiteral("library-share-menu"));
  ask->shareMenu()->actions().constFirst()->trigger();
  ask->shareMenu()->close();
  QApplication::processEvents();
  ASSERT_TRUE(team.preview().has_value());
  EXPECT_EQ(team.preview()->id, privateNote);
  team.setPreview(std::nullopt);

  // A note already shared cannot be shared again from here.
  state->setSelection(mine);
  QApplication::processEvents();
  QTest::mouseClick(ask->shareButton(), Qt::LeftButton);
  ASSERT_NE(ask->shareMenu(), nullptr);
  EXPECT_EQ(menuTexts(), (QStringList{QStringLiteral("Share with Design Crew\u2026 (off)"), QStringLiteral("|"),
                                      QStringLiteral("Share\u2026")}));
  ask->shareMenu()->close();
}

// Over the dark library the share menu is dark, its entries readable; it
// came out in the desktop's light colours.
TEST_F(SharedLibraryTest, TheShareMenuFollowsTheDarkLibrary) {
  installPopupAppearance(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  UserDefaults::standard().set(QStringLiteral("appearance"), QStringLiteral("dark"));
  open();
  Theme::setAppearanceName(view.get(), QStringLiteral("dark"));
  view->applyAppearance();
  state->setSelection(privateNote);
  QApplication::processEvents();
  QCursor::setPos(500, 500);
  QTest::mouseClick(view->askBar()->shareButton(), Qt::LeftButton);
  QMenu* menu = view->askBar()->shareMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(menu->isVisible());
  test::saveScreenshot(menu, QStringLiteral("library-share-menu-dark"));
  EXPECT_LT(menu->palette().color(QPalette::Window).lightnessF(), 0.5);
  const QStringList unreadable = test::unreadableTexts(*menu);
  EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join(u'\n').toStdString();
  // The icons before the entries were drawn in the desktop's dark ink.
  const QImage picture = test::renderedSharply(*menu);
  for (QAction* action : menu->actions()) {
    if (action->icon().isNull()) continue;
    const QRect entry = menu->actionGeometry(action);
    const test::RenderedText icon = test::renderedText(picture, QRect(entry.topLeft(), QSize(entry.height() + 6, entry.height())));
    EXPECT_GE(icon.contrast, 3.0) << action->text().toStdString();
  }
  menu->close();
}

TEST_F(SharedLibraryTest, NoTeamMeansNoChipAndADamagedIndexAnEmptyList) {
  open(false);
  EXPECT_FALSE(team.enrolled());
  EXPECT_EQ(view->askBar()->shareButton()->options().tip, QStringLiteral("Share as a file"));
  EXPECT_EQ(view->filterRow()->sharedChip(), nullptr);
  state->setShowingShared(true);  // a leftover flag without a team changes nothing
  QApplication::processEvents();
  EXPECT_TRUE(view->noteList()->isVisible());

  TeamSlotFixture::write(slot.root, kNow.toUTC(), mine);
  TeamSlotFixture::writeFile(slot.root + QStringLiteral("/shared/index.json"), "not json");
  QFile::remove(slot.root + QStringLiteral("/share-decisions.json"));
  team.refresh();
  QApplication::processEvents();
  ASSERT_NE(view->filterRow()->sharedChip(), nullptr);
  EXPECT_TRUE(list()->isVisible());
  EXPECT_TRUE(list()->entries().isEmpty());
  ASSERT_NE(list()->emptyState(), nullptr);
  EXPECT_TRUE(list()->emptyState()->isVisible());
  EXPECT_EQ(list()->emptyState()->headlineLabel()->text(), QStringLiteral("Nothing shared yet"));
  shot(QStringLiteral("library-shared-empty"));
}

TEST(SharedListGroups, OnlyNeighboursShareAGroupSoATitleMayComeBack) {
  const QDateTime now = QDateTime::currentDateTime();
  const auto teammate = [](const QString& id, const QDateTime& date) {
    return SharedListEntry{SharedNoteItem{id, id, QStringLiteral("Ana"), date, {}, false}, date};
  };
  MeetingNote own;
  own.id = QStringLiteral("/vault/meetings/a.md");
  own.title = QStringLiteral("Same day");
  // Already sorted by the caller; the list keeps the order it is given.
  const QList<SharedListEntry> entries = {SharedListEntry{own, now}, teammate(QStringLiteral("n-1"), now),
                                          teammate(QStringLiteral("n-2"), now.addDays(-1)),
                                          teammate(QStringLiteral("n-3"), now)};
  const QList<SharedEntryGroup> groups = groupedSharedEntries(entries, now);
  ASSERT_EQ(groups.size(), 3);
  EXPECT_EQ(groups[0].title, QStringLiteral("Today"));
  EXPECT_EQ(groups[0].entries.size(), 2);  // the own note and the teammate's of the same day
  EXPECT_EQ(groups[1].title, QStringLiteral("Yesterday"));
  EXPECT_EQ(groups[2].title, QStringLiteral("Today"));

  SharedListModel model;
  model.setGroups(groups, 60);
  EXPECT_EQ(model.rowCount(), 3 + 4 + 1);  // titles, entries, room at the foot
  EXPECT_EQ(model.data(model.index(1), Qt::AccessibleTextRole).toString(), QStringLiteral("Open Same day, shared by you"));
  EXPECT_EQ(model.data(model.index(2), Qt::AccessibleTextRole).toString(), QStringLiteral("Open n-1, shared by Ana"));
  EXPECT_EQ(model.rowOf(QStringLiteral("own:/vault/meetings/a.md")), 1);

  // An empty list is only the empty state.
  SharedNotesList list({}, {});
  list.setEntries({});
  list.resize(300, 600);
  list.show();
  EXPECT_FALSE(list.listView()->isVisible());
  EXPECT_TRUE(list.emptyState()->isVisible());
}

}  // namespace
}  // namespace brevio
