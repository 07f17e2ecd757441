// The library window's content offscreen, over a vault of a few hundred
// notes: the list, the detail, filters, marks, deletes, the ask bar, the
// status rows and the upcoming meetings. Each state is saved as a picture.

#include "library/LibraryFixture.h"
#include "library/detail/LibraryAskBar.h"
#include "library/detail/LibraryDetailPane.h"
#include "library/detail/MeetingDetailView.h"
#include "library/detail/SpeakerNamePopover.h"
#include "library/detail/TranscriptPlayerView.h"
#include "library/detail/VaultWrites.h"
#include "library/editor/NoteEditor.h"
#include "library/editor/NoteTextView.h"
#include "library/logo/LivelyLogo.h"
#include "library/sidebar/LibraryFilterRow.h"
#include "library/sidebar/LibraryNoteList.h"
#include "library/sidebar/LibraryRowLabel.h"
#include "library/sidebar/LibrarySidebarControls.h"
#include "library/sidebar/LibraryStatusRow.h"
#include "library/sidebar/LibraryStatusRows.h"
#include "library/tags/RenameTagPopover.h"
#include "library/tags/TagEditor.h"
#include "library/window/LibraryState.h"
#include "library/window/LibraryView.h"
#include "library/window/LibraryWindow.h"
#include "meeting/import/ImportDropCatcher.h"
#include "meeting/import/ImportDropModel.h"
#include "meeting/import/ImportDropOverlay.h"
#include "meeting/import/ImportWritingPage.h"
#include "panel/BrevioModel.h"
#include "recording/RecordingStore.h"
#include "platform/core/NotificationCenter.h"
#include "speech/speakers/SpeakerRename.h"
#include "ui/EmptyState.h"
#include "ui/PopupAppearance.h"
#include "ui/RoundIconButton.h"
#include "ui/TranscriptActions.h"
#include "ui/Theme.h"
#include "ui/glass/LiquidGlassSurface.h"
#include "support/PlainWallpaper.h"
#include "support/RenderedContrast.h"
#include "support/TestSupport.h"
#include "vault/VaultStore.h"

#include <QAbstractButton>
#include <QAction>
#include <QFontMetricsF>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QDeadlineTimer>
#include <QThreadPool>
#include <QTextBrowser>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

using test::libraryNoteText;

const QDateTime kNow = QDateTime::currentDateTime();

class LibraryViewTest : public ::testing::Test {
 protected:
  LibraryViewTest() {
    // Two notes today, one yesterday, then a few hundred older ones.
    today = vault.add(QStringLiteral("2026/today-standup.md"),
                      libraryNoteText(QStringLiteral("Standup with design"), test::earlierToday(0.75), {"Design"},
                                      QStringLiteral("- Ship the new icons on Friday.\n- Ana reviews the copy.")));
    vault.add(QStringLiteral("2026/today-client.md"),
              libraryNoteText(QStringLiteral("Client kickoff"), test::earlierToday(0.25), {"Client"}));
    yesterday = vault.add(QStringLiteral("2026/yesterday.md"),
                          libraryNoteText(QStringLiteral("Budget review"), kNow.addDays(-1), {"Finance", "client"}));
    for (int i = 0; i < 300; ++i)
      vault.add(QStringLiteral("2025/old-%1.md").arg(i),
                libraryNoteText(QStringLiteral("Planning session %1").arg(i), kNow.addDays(-40 - i),
                                {i % 3 == 0 ? QStringLiteral("Planning") : QStringLiteral("Ops")}));
    vault.commitAll();
    state = std::make_unique<LibraryState>(LibraryServices::system());
    model.setBrainConfigured(true);
    // The drop surface's state is shared by the process; each test starts
    // from a quiet one.
    ImportDropModel::shared().reset();
    ImportDropModel::shared().setLanding(std::nullopt);
    ImportDropModel::shared().setHover(std::nullopt);
  }

  void open(bool withModel = true) {
    view = std::make_unique<LibraryView>(*state, withModel ? &model : nullptr);
    view->resize(1240, 838);
    view->show();
    QSignalSpy applied(state.get(), &LibraryState::reloadApplied);
    state->reload();
    ASSERT_TRUE(applied.wait(10000));
    QApplication::processEvents();
  }

  void clickNote(const QString& id, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    LibraryNoteList* list = view->noteList();
    const QRect rect = list->noteRect(id);
    ASSERT_TRUE(rect.isValid()) << id.toStdString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
  }

  QString shot(const QString& name) {
    QApplication::processEvents();
    return test::saveScreenshot(view.get(), name);
  }

  test::LibraryVault vault;
  QString today;
  QString yesterday;
  BrevioModel model;
  std::unique_ptr<LibraryState> state;
  std::unique_ptr<LibraryView> view;
};

TEST_F(LibraryViewTest, ListsNotesByDateAndAClickShowsTheNoteInTheDetail) {
  open();
  const auto& rows = view->noteList()->listModel().rows();
  QStringList headers;
  for (const auto& row : rows)
    if (row.kind == NoteListRow::Kind::header) headers << row.title;
  ASSERT_GE(headers.size(), 3);
  EXPECT_EQ(headers[0], QStringLiteral("Today"));
  EXPECT_EQ(headers[1], QStringLiteral("Yesterday"));
  EXPECT_EQ(state->notes().size(), 303);
  EXPECT_EQ(view->detailPane()->mode(), LibraryDetailPane::Mode::empty);
  shot(QStringLiteral("library-list-light"));

  clickNote(today);
  EXPECT_EQ(state->selection(), today);
  ASSERT_EQ(view->detailPane()->mode(), LibraryDetailPane::Mode::note);
  MeetingDetailView* detail = view->detailPane()->detailView();
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->note().title, QStringLiteral("Standup with design"));
  EXPECT_TRUE(detail->bodyText().contains(QStringLiteral("Ship the new icons on Friday.")));
  EXPECT_FALSE(detail->bodyText().contains(QStringLiteral("Hello about")));  // no transcript on the notes tab
  EXPECT_TRUE(view->askBar()->noteActions()->isVisible());
  EXPECT_EQ(view->askBar()->askField()->placeholderText(), QStringLiteral("Ask about this meeting\u2026"));
  shot(QStringLiteral("library-detail-light"));

  detail->setTab(1);
  EXPECT_TRUE(detail->bodyText().contains(QStringLiteral("Speaker 1: Indeed.")));
  EXPECT_EQ(view->askBar()->copyNoteButton()->accessibleName(), QStringLiteral("Copy transcript"));
  EXPECT_TRUE(view->askBar()->noteCopyText().contains(QStringLiteral("[0:05] Speaker 1: Indeed.")));

  clickNote(today);  // a second plain click deselects
  EXPECT_EQ(state->selection(), std::nullopt);

  Theme::setAppearanceName(view.get(), QStringLiteral("dark"));
  view->applyAppearance();
  clickNote(yesterday);
  view->update();
  shot(QStringLiteral("library-detail-dark"));
}

// In the dark, every menu the library opens, its scroll bars and the windows
// it opens over itself are dark too, and every entry keeps 4.5:1 against
// what is drawn behind it: a window takes nothing of its parent's palette, so
// the menus came out in the desktop's light colours, and the note pane's
// scroll bar kept the light it was first styled with.
TEST_F(LibraryViewTest, EveryMenuAndScrollBarOfTheLibraryFollowsTheDarkAppearance) {
  installPopupAppearance(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  QString bullets;
  for (int i = 0; i < 80; ++i) bullets += QStringLiteral("- Point %1 of a long plan.\n").arg(i + 1);
  QString transcript;
  for (int i = 0; i < 80; ++i) transcript += QStringLiteral("[1:%1] Speaker 1: Line %2 of a long talk.\n").arg(i % 60, 2, 10, QLatin1Char('0')).arg(i);
  const QString longNote = vault.add(QStringLiteral("2026/long.md"),
                                     libraryNoteText(QStringLiteral("Long planning day"), test::earlierToday(0.5),
                                                     {"Planning"}, bullets) + transcript);
  vault.commitAll();
  UserDefaults::standard().set(QStringLiteral("appearance"), QStringLiteral("dark"));
  open();
  Theme::setAppearanceName(view.get(), QStringLiteral("dark"));
  view->applyAppearance();
  clickNote(longNote);
  ASSERT_EQ(view->detailPane()->mode(), LibraryDetailPane::Mode::note);
  MeetingDetailView* detail = view->detailPane()->detailView();
  QApplication::processEvents();

  struct Case {
    const char* what;
    std::function<QWidget*()> open;  // the window to measure, shown
  };
  QList<QWidget*> opened;
  const auto popUp = [&](QMenu* menu) -> QWidget* {
    if (!menu) return nullptr;
    menu->popup(view->mapToGlobal(QPoint(300, 200)));
    opened << menu;
    return menu;
  };
  const QList<Case> cases = {
      {"the note pane and its scroll bar",
       [&]() -> QWidget* {
         detail->setTab(0);
         return view.get();
       }},
      {"the transcript and its scroll bar",
       [&]() -> QWidget* {
         detail->setTab(1);
         return view.get();
       }},
      {"the note list's menu",
       [&] {
         auto* menu = new QMenu(view.get());
         menu->addActions(view->noteMenuActions(*view->selectedNote(), menu));
         return popUp(menu);
       }},
      {"the rewrite menu",
       [&] {
         auto* rewrite = detail->findChild<QToolButton*>(QStringLiteral("rewriteAsMenu"));
         return popUp(rewrite ? rewrite->menu() : nullptr);
       }},
      {"the ask field's context menu", [&] { return popUp(view->askBar()->askField()->createStandardContextMenu()); }},
      {"the note editor's context menu",
       [&] {
         detail->setTab(0);
         return popUp(detail->editor()->textView()->createStandardContextMenu());
       }},
      {"a tooltip",
       [&]() -> QWidget* {
         QToolTip::showText(view->mapToGlobal(QPoint(400, 300)), QStringLiteral("Rewrite this note in another style"),
                            view.get());
         for (QWidget* window : QApplication::topLevelWidgets())
           if (window->windowType() == Qt::ToolTip && window->isVisible()) return window;
         return nullptr;
       }},
      {"the speaker naming popover",
       [&]() -> QWidget* {
         detail->setTab(1);
         QApplication::processEvents();
         return detail->player() ? detail->player()->openRename(1) : nullptr;
       }},
  };
  for (const Case& c : cases) {
    QWidget* window = c.open();
    ASSERT_NE(window, nullptr) << c.what;
    QApplication::processEvents();
    ASSERT_TRUE(window->isVisible()) << c.what;
    const QString name = QStringLiteral("library-dark-") + QString::fromLatin1(c.what).replace(u' ', u'-').remove(u'\'');
    test::saveScreenshot(window, name);
    EXPECT_LT(window->palette().color(QPalette::Window).lightnessF(), 0.5) << c.what;
    // The library's own texts have tests of their own; a pop-up's are measured here.
    if (window != view.get()) {
      const QStringList unreadable = test::unreadableTexts(*window);
      EXPECT_TRUE(unreadable.isEmpty()) << c.what << ":\n" << unreadable.join(u'\n').toStdString();
    }
    const QStringList bars = test::mismatchedScrollBars(*window, true);
    EXPECT_TRUE(bars.isEmpty()) << c.what << ":\n" << bars.join(u'\n').toStdString();
    if (window != view.get()) window->close();
  }
  // The note pane's bar has something to scroll, and so has the transcript's.
  detail->setTab(0);
  QApplication::processEvents();
  QScrollBar* notesBar = detail->editor()->textView()->verticalScrollBar();
  EXPECT_GT(notesBar->maximum(), 0);
  EXPECT_TRUE(notesBar->isVisible());
}

// Where a note row draws its date (the end of the first line) and its
// summary (the line below), in the view's coordinates.
struct RowTextAreas {
  QRect date;
  QRect summary;
};

RowTextAreas rowTextAreas(const LibraryView& view, const QString& id) {
  LibraryNoteList* list = view.noteList();
  const QRect row = list->noteRect(id).translated(list->viewport()->mapTo(&view, QPoint()));
  const int inset = int(LibraryRowLabel::kInset) + 8;  // the highlight's own inset and the label's
  const int title = int(std::ceil(QFontMetricsF(Theme::systemFont(13, QFont::Medium)).height()));
  const int line = int(std::ceil(QFontMetricsF(LibraryRowLabel::summaryFont()).height())) + 2;
  const int top = row.top() + int(LibraryRowLabel::kInset);
  return {QRect(row.right() - inset - 70, top, 70, title),
          QRect(row.left() + inset, top + title + int(LibraryRowLabel::kSpacing), 120, line)};
}

QRect areaOf(const QWidget* widget, const LibraryView& view) {
  return QRect(widget->mapTo(&view, QPoint()), widget->size());
}

QLineEdit* fieldNamed(const LibraryView& view, const QString& name) {
  for (QLineEdit* field : view.findChildren<QLineEdit*>())
    if (field->accessibleName() == name && field->isVisible()) return field;
  return nullptr;
}

// Dark mode hid the "Search…" and "Ask about this meeting…" hints (1.25:1)
// and drew the list's dates and summaries under 4.5:1. Measured in the drawn
// view, on what is drawn behind them (the sidebar's glass over a black, a
// white or no desktop picture; a plain and the selected row): secondary text
// keeps 4.5:1 and hints 3:1, in both appearances.
TEST_F(LibraryViewTest, DatesSummariesAndHintsStayReadableInBothAppearances) {
  for (const QColor picture : {QColor(), QColor(Qt::black), QColor(Qt::white)}) {
    const std::string under = picture.isValid() ? " over a " + picture.name().toStdString() + " picture" : "";
    const test::PlainWallpaper wallpaper(picture);
    ASSERT_TRUE(wallpaper.ready());
    open();
    auto* glass = view->findChild<LiquidGlassSurface*>();
    ASSERT_NE(glass, nullptr);
    QSignalSpy baked(glass, &LiquidGlassSurface::baked);
    view->repaint();
    if (picture.isValid()) {
      ASSERT_TRUE(baked.wait(20000)) << under;
    }
    // Two rows in the middle of the list, clear of its fading ends.
    LibraryNoteList* list = view->noteList();
    QStringList middle;
    for (const MeetingNote& note : state->notes()) {
      const QRect rect = list->noteRect(note.id);
      const int height = list->viewport()->height();
      if (rect.top() > height / 4 && rect.bottom() < height * 3 / 4) middle << note.id;
    }
    ASSERT_GE(middle.size(), 2);
    const QString selected = middle[0];
    const QString plain = middle[1];
    state->setSelection(std::nullopt);
    clickNote(selected);
    ASSERT_EQ(state->selection(), std::optional<QString>(selected));
    for (const char* appearance : {"light", "dark"}) {
      Theme::setAppearanceName(view.get(), QString::fromLatin1(appearance));
      view->applyAppearance();
      list->setFocus();  // no caret in the fields
      QApplication::processEvents();
      const QImage image = test::renderedSharply(*view);
      struct Measured {
        std::string what;
        QRect area;
        double least;
      };
      QList<Measured> measured;
      for (const QString& id : {selected, plain}) {
        const RowTextAreas areas = rowTextAreas(*view, id);
        const std::string row = id == selected ? " of the selected row" : " of a plain row";
        measured.append({"date" + row, areas.date, 4.5});
        measured.append({"summary" + row, areas.summary, 4.5});
      }
      QLineEdit* search = fieldNamed(*view, QStringLiteral("Search"));
      QLineEdit* ask = fieldNamed(*view, QStringLiteral("Ask"));
      ASSERT_TRUE(search && ask);
      ASSERT_TRUE(search->text().isEmpty() && ask->text().isEmpty());
      EXPECT_EQ(search->placeholderText(), QStringLiteral("Search\u2026"));
      EXPECT_EQ(ask->placeholderText(), QStringLiteral("Ask about this meeting\u2026"));
      measured.append({"search hint", areaOf(search, *view), 3.0});
      measured.append({"ask hint", areaOf(ask, *view), 3.0});
      for (const Measured& m : measured) {
        const test::RenderedText text = test::renderedText(image, m.area);
        EXPECT_GE(text.contrast, m.least) << appearance << under << ", " << m.what << ": "
                                          << text.ink.name().toStdString() << " on "
                                          << text.background.name().toStdString();
      }
      if (!picture.isValid()) shot(QStringLiteral("library-contrast-") + QString::fromLatin1(appearance));
    }
  }
}

// The open detail takes the note the library reloads after its own writes:
// a title renamed and renamed back lands in the file both times, and a
// renamed speaker shows under the new name in the view and in its copy. The
// folder watch reloads too, at its own moment, so each step waits for what it
// checks rather than for a reload.
TEST_F(LibraryViewTest, TheOpenDetailFollowsItsOwnEditsThroughTheReload) {
  open();
  clickNote(today);
  MeetingDetailView* detail = view->detailPane()->detailView();
  ASSERT_TRUE(detail);
  const auto renameTo = [&](const QString& title) {
    detail->beginEditing();
    detail->setTitleBuffer(title);
    detail->commitTitleAndSummary();
    const QString line = QStringLiteral("title: \"") + title + u'"';
    const bool landed = QTest::qWaitFor(
        [&] { return vault.read(today).contains(line) && detail->note().title == title; }, 10000);
    EXPECT_TRUE(landed) << vault.read(today).toStdString() << "\nthe detail holds: " << detail->note().title.toStdString();
    ASSERT_EQ(view->detailPane()->detailView(), detail) << "the view was rebuilt after its own edit";
  };
  renameTo(QStringLiteral("Design sync"));
  renameTo(QStringLiteral("Standup with design"));

  detail->setTab(1);
  VaultStore::setSpeakerRenamer(&renameSpeakerInText);  // as the app wires it
  detail->renameSpeaker(QStringLiteral("Speaker 1"), QStringLiteral("Dana"));
  const QString renamed = QStringLiteral("Dana: Indeed.");
  const bool shown = QTest::qWaitFor(
      [&] { return detail->bodyText().contains(renamed) && view->askBar()->noteCopyText().contains(renamed); }, 10000);
  EXPECT_TRUE(shown) << detail->bodyText().toStdString();
  EXPECT_TRUE(vault.read(today).contains(renamed));
  EXPECT_EQ(view->detailPane()->detailView(), detail);
}

// On a busy machine the folder watch's scan can read the note just before the
// detail's own write lands and be handed over just after it, ahead of the
// write's own reload. The detail stays as the user left it: typing on keeps
// what was typed before.
TEST_F(LibraryViewTest, AReloadThatReadTheNoteBeforeAnEditLandedLosesNoTyping) {
  open();
  clickNote(today);
  MeetingDetailView* detail = view->detailPane()->detailView();
  ASSERT_TRUE(detail && detail->editor());
  const auto typeLine = [&](const QString& line) {
    MeetingDetailView* shown = view->detailPane()->detailView();
    ASSERT_TRUE(shown && shown->editor());
    NoteTextView* text = shown->editor()->textView();
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, line);
    shown->editor()->flush();
  };
  const QString before = QStringLiteral("Typed before the reload");
  const QString after = QStringLiteral("Typed after the reload");

  // The watch reports a change and its scan reads the file…
  state->setExternalChangePending(true);
  state->reload();
  QThreadPool::globalInstance()->waitForDone();
  // …then the typing is written, and the scan's result is handed over first.
  typeLine(before);
  QDeadlineTimer landing(10000);
  while (!vault.read(today).contains(before) && !landing.hasExpired()) QThread::msleep(5);
  ASSERT_TRUE(vault.read(today).contains(before));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const MeetingNote* note = state->note(today);
        return VaultWrites::idle() && note && note->body.contains(before);
      },
      10000));
  QApplication::processEvents();
  EXPECT_EQ(view->detailPane()->detailView(), detail) << "the view was rebuilt from the older scan";

  typeLine(after);
  ASSERT_TRUE(QTest::qWaitFor([&] { return VaultWrites::idle() && vault.read(today).contains(after); }, 10000));
  const QString saved = vault.read(today);
  EXPECT_TRUE(saved.contains(before)) << saved.toStdString();
}

// The update the updater found shows as a row with Install and a close
// button; dismissing it clears it through the updater.
TEST_F(LibraryViewTest, TheUpdateRowShowsWhatTheUpdaterFound) {
  std::optional<QString> available = QStringLiteral("2.4");
  int installs = 0;
  LibraryWindowHooks& hooks = libraryWindowHooks();
  hooks.availableUpdate = [&] { return available; };
  hooks.installUpdate = [&] { ++installs; };
  hooks.dismissUpdate = [&] { available.reset(); };
  open();
  const auto updateRow = [&]() -> std::optional<LibraryStatusRowContent> {
    for (const LibraryStatusRowContent& row : view->statusStack()->rows())
      if (row.key == QStringLiteral("update")) return row;
    return std::nullopt;
  };
  std::optional<LibraryStatusRowContent> row = updateRow();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->title, QStringLiteral("Tavlin 2.4 is available"));
  ASSERT_FALSE(row->actions.isEmpty());
  row->actions.first().run();
  EXPECT_EQ(installs, 1);
  ASSERT_TRUE(row->close);
  row->close();
  EXPECT_FALSE(updateRow());
  available = QStringLiteral("2.5");
  NotificationCenter::shared().post(QLatin1String(kUpdateAvailabilityChangedNotification));
  ASSERT_TRUE(QTest::qWaitFor([&] { return updateRow().has_value(); }, 2000));
  hooks.availableUpdate = {};
  hooks.installUpdate = {};
  hooks.dismissUpdate = {};
}

// Settings open on the tab they are asked for; the keyboard's Ctrl+comma
// and a plain open show General, not the tab shown last.
TEST_F(LibraryViewTest, SettingsOpenOnTheTabAskedFor) {
  open();
  std::vector<SettingsTab> asked;
  QObject::connect(view.get(), &LibraryView::settingsRequested, [&](SettingsTab tab) { asked.push_back(tab); });
  view->activateWindow();
  QTest::keyClick(view.get(), Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(asked, std::vector<SettingsTab>{SettingsTab::General});
  const std::vector<std::pair<const char*, SettingsTab>> names{
      {"copilot", SettingsTab::Copilot}, {"devices", SettingsTab::Devices}, {"general", SettingsTab::General},
      {"appicon", SettingsTab::AppIcon}, {"nonsense", SettingsTab::General}};
  for (const auto& [name, tab] : names) EXPECT_EQ(settingsTabNamed(QLatin1String(name)), tab) << name;
}

// The lightest pixel of a widget as drawn in its window: text on a dark
// surface must be light.
// The lightness of the lightest and the darkest pixel the window shows of
// `widget`.
std::pair<int, int> lightnessRange(QWidget* widget) {
  QWidget* window = widget->window();
  const QImage image = window->grab(QRect(widget->mapTo(window, QPoint()), widget->size())).toImage();
  int lightest = 0;
  int darkest = 255;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const int lightness = QColor(image.pixel(x, y)).lightness();
      lightest = std::max(lightest, lightness);
      darkest = std::min(darkest, lightness);
    }
  return {lightest, darkest};
}

int lightestPixel(QWidget* widget) { return lightnessRange(widget).first; }
int darkestPixel(QWidget* widget) { return lightnessRange(widget).second; }

// A switch to dark while the library is open reaches what was built in
// light: the filter chips, the open note's title and its editor text.
TEST_F(LibraryViewTest, SwitchingToDarkWhileOpenRecoloursChipsTitleAndEditor) {
  open();
  Theme::setAppearanceName(view.get(), QStringLiteral("light"));
  view->applyAppearance();
  clickNote(today);
  MeetingDetailView* detail = view->detailPane()->detailView();
  ASSERT_TRUE(detail);
  QLabel* title = nullptr;
  for (QLabel* label : detail->findChildren<QLabel*>())
    if (label->accessibleName() == QStringLiteral("Meeting title")) title = label;
  ASSERT_TRUE(title);
  ASSERT_TRUE(detail->editor());
  const QColor lightText = view->palette().color(QPalette::WindowText);

  Theme::setAppearanceName(view.get(), QStringLiteral("dark"));
  view->applyAppearance();
  QApplication::processEvents();
  const QColor darkText = view->palette().color(QPalette::WindowText);
  ASSERT_NE(darkText, lightText);
  EXPECT_EQ(title->palette().color(title->foregroundRole()), darkText);
  EXPECT_EQ(detail->editor()->textView()->palette().color(QPalette::Text), view->palette().color(QPalette::Text));
  TagEditor* tags = detail->findChild<TagEditor*>();
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->field()->palette().color(QPalette::Text), view->palette().color(QPalette::Text));
  EXPECT_EQ(tags->field()->palette().color(QPalette::PlaceholderText),
            view->palette().color(QPalette::PlaceholderText));
  QPushButton* chip = view->filterRow()->chip(QStringLiteral("Client"));
  ASSERT_TRUE(chip);
  EXPECT_GT(lightestPixel(chip), 150) << "chip text stays dark on the dark sidebar";
  shot(QStringLiteral("library-switched-to-dark"));

  Theme::setAppearanceName(view.get(), QStringLiteral("light"));
  view->applyAppearance();
  QApplication::processEvents();
  EXPECT_EQ(title->palette().color(title->foregroundRole()), lightText);
}

// The transcript's names, turns and times are coloured when they are built:
// after a switch of appearance "You" was drawn dark on the dark page, and
// after a switch back the turns stayed faint on light.
TEST_F(LibraryViewTest, TheTranscriptFollowsASwitchOfAppearance) {
  open();
  Theme::setAppearanceName(view.get(), QStringLiteral("light"));
  view->applyAppearance();
  clickNote(today);
  MeetingDetailView* detail = view->detailPane()->detailView();
  ASSERT_TRUE(detail);
  detail->setTab(1);
  QApplication::processEvents();
  TranscriptPlayerView* player = detail->player();
  ASSERT_TRUE(player);
  ASSERT_EQ(player->rowCount(), 2);
  QWidget* you = player->row(0)->findChild<QWidget*>(QStringLiteral("speaker"));
  QWidget* turn = player->row(0)->findChild<QWidget*>(QStringLiteral("text"));
  ASSERT_TRUE(you && turn);
  for (const char* appearance : {"dark", "light"}) {
    Theme::setAppearanceName(view.get(), QString::fromLatin1(appearance));
    view->applyAppearance();
    QApplication::processEvents();
    const bool dark = QLatin1String(appearance) == QLatin1String("dark");
    for (QWidget* part : {you, turn}) {
      const int background = dark ? darkestPixel(part) : lightestPixel(part);
      const int ink = dark ? lightestPixel(part) : darkestPixel(part);
      EXPECT_GT(std::abs(ink - background), 90) << appearance << " " << part->objectName().toStdString();
    }
    shot(QStringLiteral("library-transcript-switched-to-%1").arg(QString::fromLatin1(appearance)));
  }
}

// A note opened while the library is already dark builds its tag field in
// dark: the field's prompt must not be drawn dark on the dark page.
TEST_F(LibraryViewTest, OpenedInDarkTheTagFieldUsesDarksColours) {
  open();
  Theme::setAppearanceName(view.get(), QStringLiteral("dark"));
  view->applyAppearance();
  clickNote(today);
  QApplication::processEvents();
  MeetingDetailView* detail = view->detailPane()->detailView();
  ASSERT_TRUE(detail);
  TagEditor* tags = detail->findChild<TagEditor*>();
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->field()->palette().color(QPalette::Text), view->palette().color(QPalette::Text));
  EXPECT_EQ(tags->field()->palette().color(QPalette::PlaceholderText),
            view->palette().color(QPalette::PlaceholderText));
  EXPECT_EQ(tags->field()->palette().color(QPalette::Base).alpha(), 0) << "the field shows the page under it";
  EXPECT_GT(lightestPixel(tags->field()), 110) << "the field's prompt is drawn dark on dark";
  shot(QStringLiteral("library-opened-in-dark-tag-field"));
}

// The list runs on under the controls at the sidebar's foot and fades out
// there; the last row can still scroll clear of them, and a click on empty
// space in the column deselects and closes the settings.
TEST_F(LibraryViewTest, TheSidebarFadesUnderItsControlsAndAClickOnEmptySpaceDeselects) {
  const QLinearGradient fade = sidebarFootFade(500);
  ASSERT_EQ(fade.stops().size(), 3);
  EXPECT_DOUBLE_EQ(fade.stops()[1].first, 404.0 / 500.0);
  EXPECT_EQ(fade.stops()[1].second, QColor(Qt::black));
  EXPECT_EQ(fade.stops()[2].second.alpha(), 0);

  open();
  LibraryNoteList* list = view->noteList();
  QWidget* sidebar = list->parentWidget()->parentWidget();
  const QRect listInSidebar(list->mapTo(sidebar, QPoint(0, 0)), list->size());
  const QRect controls = view->sidebarControls()->geometry();
  EXPECT_EQ(controls.bottom(), sidebar->rect().bottom());
  EXPECT_EQ(listInSidebar.bottom(), sidebar->rect().bottom()) << "the list runs on beneath the controls";
  ASSERT_TRUE(view->sidebarFootFadeEffect());
  const QBrush mask = view->sidebarFootFadeEffect()->opacityMask();
  ASSERT_TRUE(mask.gradient());
  EXPECT_EQ(mask.gradient()->stops().last().second.alpha(), 0);
  // Nothing of the list reads through the gear and "Start recording": the
  // mask is clear from the controls' top down.
  const QWidget* content = list->parentWidget();
  const int controlsTop = content->mapFrom(sidebar, controls.topLeft()).y();
  const QGradientStops stops = mask.gradient()->stops();
  const auto clear = std::find_if(stops.begin(), stops.end(), [](const QGradientStop& stop) { return stop.second.alpha() == 0; });
  ASSERT_NE(clear, stops.end());
  EXPECT_LE(clear->first * content->height(), controlsTop + 0.5) << "the list shows through the controls";
  EXPECT_GT(stops.at(1).first * content->height(), controlsTop - 120) << "the list fades far above the controls";
  // Only the controls take clicks; the space between them is the list's.
  const QRegion taken = view->sidebarControls()->mask();
  EXPECT_TRUE(taken.contains(view->sidebarControls()->settingsButton()->geometry().center()));
  EXPECT_FALSE(taken.contains(QPoint(controls.width() / 2 - 30, controls.height() / 2)));

  // Scrolled to its end, the last row stands clear of the controls' band.
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  const auto& rows = list->listModel().rows();
  const QRect last = list->visualRect(list->listModel().index(int(rows.size()) - 1));
  EXPECT_LE(last.bottom(), list->viewport()->height() - 56);
  shot(QStringLiteral("library-sidebar-foot"));

  // A click below the rows deselects and closes the settings.
  state->setQuery(QStringLiteral("standup"));
  clickNote(today);
  ASSERT_EQ(state->selection(), today);
  state->setShowingSettings(true);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(150, list->viewport()->height() - 120));
  EXPECT_EQ(state->selection(), std::nullopt);
  EXPECT_FALSE(state->showingSettings());

  // So does a click on the empty state that stands in for the list.
  clickNote(today);
  state->setQuery(QStringLiteral("no note says this"));
  ASSERT_TRUE(view->sidebarEmptyState());
  QTest::mouseClick(view->sidebarEmptyState()->parentWidget(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(state->selection(), std::nullopt);
}

// Above the calendar section the mark idles, and looks toward a file
// dragged over the window while the drag lasts.
TEST_F(LibraryViewTest, TheMarkOverTheCalendarLooksTowardADraggedFile) {
  open();
  ASSERT_EQ(view->detailPane()->mode(), LibraryDetailPane::Mode::empty);
  LivelyLogo* logo = view->detailPane()->logo();
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->size(), QSize(48, 44));
  const QRectF frame(logo->mapTo(view.get(), QPoint(0, 0)), QSizeF(logo->size()));
  ImportDropModel::shared().setHover(ImportDropModel::Hover{frame.center() + QPointF(1000, 0), std::nullopt, 1});
  ASSERT_TRUE(view->detailPane()->logo());
  EXPECT_TRUE(view->detailPane()->logo()->gazeActive());
  ImportDropModel::shared().setHover(std::nullopt);
  EXPECT_FALSE(view->detailPane()->logo()->gazeActive());
}

TEST_F(LibraryViewTest, TypedSearchAndTagChipsFilterTheList) {
  open();
  QTest::keyClicks(view->searchField(), QStringLiteral("budget"));
  EXPECT_EQ(state->query(), QStringLiteral("budget"));
  auto rows = view->noteList()->listModel().rows();
  ASSERT_EQ(rows.size(), 1);  // results carry no headers
  EXPECT_EQ(rows[0].note.id, yesterday);
  shot(QStringLiteral("library-search"));

  QTest::keyClicks(view->searchField(), QStringLiteral("zzz"));
  EXPECT_TRUE(view->sidebarEmptyState());
  EXPECT_EQ(view->sidebarEmptyState()->content().headline, QStringLiteral("No matches"));
  shot(QStringLiteral("library-no-matches"));
  view->searchField()->clear();

  QPushButton* chip = view->filterRow()->chip(QStringLiteral("Client"));
  ASSERT_TRUE(chip);
  QTest::mouseClick(chip, Qt::LeftButton);
  EXPECT_EQ(state->activeTag(), QStringLiteral("Client"));
  QStringList listed;
  for (const auto& row : view->noteList()->listModel().rows())
    if (row.kind == NoteListRow::Kind::note) listed << row.note.title;
  EXPECT_EQ(listed, (QStringList{"Client kickoff", "Budget review"}));
  shot(QStringLiteral("library-tag-filter"));
  QTest::mouseClick(view->filterRow()->chip(QStringLiteral("Client")), Qt::LeftButton);
  EXPECT_EQ(state->activeTag(), std::nullopt);
}

TEST_F(LibraryViewTest, ArrowKeysInTheSearchMoveTheSelection) {
  open();
  view->searchField()->setFocus();
  QTest::keyClick(view->searchField(), Qt::Key_Down);
  EXPECT_EQ(state->selection(), today);
  QTest::keyClick(view->searchField(), Qt::Key_Down);
  QTest::keyClick(view->searchField(), Qt::Key_Down);
  EXPECT_EQ(state->selection(), yesterday);
}

TEST_F(LibraryViewTest, MarksWithClicksAndKeysShowTheBatchPaneAndEscapeUndoesStepByStep) {
  open();
  clickNote(today);
  clickNote(yesterday, Qt::ControlModifier);
  EXPECT_EQ(state->marked().size(), 2);
  ASSERT_EQ(view->detailPane()->mode(), LibraryDetailPane::Mode::batch);
  shot(QStringLiteral("library-batch"));

  state->clearMarks();
  clickNote(yesterday, Qt::ShiftModifier);  // from the selected note down to yesterday's
  EXPECT_EQ(state->marked().size(), 3);

  view->searchField()->setFocus();
  EXPECT_FALSE(view->handleCommandKey(QStringLiteral("a"), Qt::Key_A));  // the text field keeps Ctrl-A
  view->searchField()->clearFocus();
  view->setFocus();
  EXPECT_TRUE(view->handleCommandKey(QStringLiteral("a"), Qt::Key_A));
  EXPECT_EQ(state->marked().size(), 303);

  state->setShowingSettings(true);
  view->handleEscape();
  EXPECT_FALSE(state->showingSettings());
  EXPECT_EQ(state->marked().size(), 303);
  view->handleEscape();
  EXPECT_TRUE(state->marked().isEmpty());
  EXPECT_EQ(state->selection(), today);
  view->handleEscape();
  EXPECT_EQ(state->selection(), std::nullopt);
}

// The note's copy, share and delete were plain text buttons without
// feedback: copying answers with its check, and the trash keeps its lid up
// while the library asks.
TEST_F(LibraryViewTest, TheNoteActionsCopyAndDeleteWithTheirFeedback) {
  open();
  clickNote(yesterday);
  LibraryAskBar* ask = view->askBar();
  ASSERT_TRUE(ask->noteActions()->isVisible());
  EXPECT_EQ(ask->shareButton()->options().tip, QStringLiteral("Share as a file"));
  QTest::mouseClick(ask->copyNoteButton(), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), ask->noteCopyText());
  EXPECT_FALSE(ask->noteCopyText().isEmpty());
  EXPECT_TRUE(ask->copyNoteButton()->isCopied());
  EXPECT_EQ(ask->copyNoteButton()->options().tip, QStringLiteral("Copied"));

  QTest::mouseClick(ask->deleteButton()->button(), Qt::LeftButton);
  QMessageBox* box = view->openConfirmation();
  ASSERT_TRUE(box) << "the trash deleted without asking";
  ASSERT_TRUE(view->pendingDelete());
  EXPECT_EQ(view->pendingDelete()->id, yesterday);
  EXPECT_TRUE(ask->deleteButton()->button()->options().motionHeld) << "the lid dropped while the library asks";
  shot(QStringLiteral("library-note-actions-asking"));
  box->button(QMessageBox::Cancel)->click();
  QApplication::processEvents();
  EXPECT_FALSE(ask->deleteButton()->button()->options().motionHeld);
  EXPECT_TRUE(QFile::exists(yesterday));
}

TEST_F(LibraryViewTest, DeletingAskesFirstThenRemovesTheFileWithACommit) {
  open();
  clickNote(yesterday);
  // Cancel deletes nothing.
  ASSERT_TRUE(view->handleCommandKey(QString(), Qt::Key_Backspace));
  QMessageBox* box = view->openConfirmation();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text(), QStringLiteral("Delete \"Budget review\"?"));
  shot(QStringLiteral("library-delete-confirmation"));
  test::saveScreenshot(box, QStringLiteral("library-delete-alert"));
  box->button(QMessageBox::Cancel)->click();
  EXPECT_FALSE(view->pendingDelete());
  QTest::qWait(400);
  EXPECT_TRUE(QFile::exists(yesterday));

  ASSERT_TRUE(view->handleCommandKey(QString(), Qt::Key_Backspace));
  box = view->openConfirmation();
  ASSERT_TRUE(box);
  QSignalSpy finished(state.get(), &LibraryState::writeFinished);
  for (QAbstractButton* button : box->buttons())
    if (button->text() == QLatin1String("Delete")) button->click();
  EXPECT_EQ(state->selection(), yesterday);  // still listed for a moment
  ASSERT_TRUE(finished.wait(90000));
  EXPECT_EQ(state->selection(), std::nullopt);
  EXPECT_FALSE(QFile::exists(yesterday));
  EXPECT_EQ(vault.lastCommitSubject(), QStringLiteral("Delete meeting note"));
  EXPECT_EQ(vault.lastCommitPaths(), QStringList{QStringLiteral("meetings/2026/yesterday.md")});
  QSignalSpy applied(state.get(), &LibraryState::reloadApplied);
  ASSERT_TRUE(applied.wait(90000));
  EXPECT_EQ(state->notes().size(), 302);
}

TEST_F(LibraryViewTest, BatchDeleteAndBatchTagGoThroughTheVault) {
  open();
  clickNote(today);
  clickNote(yesterday, Qt::ShiftModifier);
  ASSERT_EQ(state->marked().size(), 3);

  QLineEdit* field = view->detailPane()->batchTagField();
  ASSERT_TRUE(field);
  QSignalSpy tagged(state.get(), &LibraryState::writeFinished);
  QTest::keyClicks(field, QStringLiteral("#Quarterly, Plan"));
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(tagged.wait(90000));
  EXPECT_TRUE(vault.read(today).contains(QStringLiteral("Quarterly Plan")));
  EXPECT_TRUE(vault.read(yesterday).contains(QStringLiteral("Quarterly Plan")));
  EXPECT_EQ(vault.lastCommitSubject(), QStringLiteral("Tag meeting note"));
  QSignalSpy applied(state.get(), &LibraryState::reloadApplied);
  ASSERT_TRUE(applied.wait(90000));

  view->setPendingBatch(state->deletionTargets());
  QMessageBox* box = view->openConfirmation();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text(), QStringLiteral("Delete 3 meetings?"));
  QSignalSpy deleted(state.get(), &LibraryState::writeFinished);
  for (QAbstractButton* button : box->buttons())
    if (button->text() == QLatin1String("Delete")) button->click();
  ASSERT_TRUE(deleted.wait(90000));
  EXPECT_FALSE(QFile::exists(today));
  EXPECT_FALSE(QFile::exists(yesterday));
  EXPECT_EQ(vault.lastCommitSubject(), QStringLiteral("Delete 3 meeting notes"));
}

// The tag chips that did not fit were cut off at the sidebar's edge with no
// fade; and at the end of the list, at rest, its last row lay under the gear
// and "Start recording".
TEST_F(LibraryViewTest, TheChipsFadeWhereMoreLieBeyondAndTheLastRowStandsClearOfTheControls) {
  // A black picture under the window: once baked, the sidebar's glass is far
  // from its plain stand-in, so a fade that painted the stand-in would show.
  const test::PlainWallpaper wallpaper(QColor(Qt::black));
  ASSERT_TRUE(wallpaper.ready());
  open();
  auto* glass = view->findChild<LiquidGlassSurface*>();
  ASSERT_NE(glass, nullptr);
  QSignalSpy baked(glass, &LiquidGlassSurface::baked);
  LibraryFilterRow* chips = view->filterRow();
  EXPECT_EQ(chips->fadedEdges(), std::make_pair(false, true));
  QPushButton* first = chips->chip(QStringLiteral("Client"));
  ASSERT_TRUE(first);
  // Where the chips fade out, the strip's outermost column shows the bare
  // sidebar, as below the strip; the fade must not dim the chips it leaves.
  const auto edgeShowsTheSidebar = [&](bool trailing) {
    const QImage strip = view->grab(QRect(first->parentWidget()->parentWidget()->mapTo(view.get(), QPoint()),
                                          QSize(first->parentWidget()->parentWidget()->width(), chips->height())))
                             .toImage();
    const int x = trailing ? strip.width() - 1 : 0;
    const QColor bare = strip.pixelColor(x, strip.height() - 2);
    int worst = 0;
    for (int y = 0; y < first->height(); ++y) {
      const QColor seen = strip.pixelColor(x, first->y() + y);
      worst = std::max({worst, std::abs(seen.red() - bare.red()), std::abs(seen.green() - bare.green()),
                        std::abs(seen.blue() - bare.blue())});
    }
    return worst <= 2;
  };
  // As opened (the plain stand-in, unless the bake was quicker), then over
  // the baked glass.
  for (const char* surface : {"opened", "glass"}) {
    if (QString::fromLatin1(surface) == QStringLiteral("glass") && glass->picture().isNull()) {
      ASSERT_TRUE(baked.wait(20000));
    }
    for (const char* appearance : {"light", "dark"}) {
      const std::string where = std::string(surface) + ", " + appearance;
      Theme::setAppearanceName(view.get(), QString::fromLatin1(appearance));
      view->applyAppearance();
      chips->horizontalScroll()->setValue(0);
      QApplication::processEvents();
      EXPECT_TRUE(edgeShowsTheSidebar(true)) << where;
      EXPECT_GT(std::abs(lightestPixel(first) - darkestPixel(first)), 140) << where << ": the first chip is dimmed";
      shot(QStringLiteral("library-chips-fade-%1-%2").arg(QString::fromLatin1(surface), QString::fromLatin1(appearance)));
      chips->horizontalScroll()->setValue(chips->horizontalScroll()->maximum());
      QApplication::processEvents();
      EXPECT_EQ(chips->fadedEdges(), std::make_pair(true, false));
      EXPECT_TRUE(edgeShowsTheSidebar(false)) << where;
    }
  }
  chips->horizontalScroll()->setValue(0);
  Theme::setAppearanceName(view.get(), QStringLiteral("light"));
  view->applyAppearance();

  LibraryNoteList* list = view->noteList();
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  QApplication::processEvents();
  const int lastRow = list->model()->rowCount() - 1;
  const QRect last = list->visualRect(list->model()->index(lastRow, 0));
  ASSERT_TRUE(last.isValid());
  const QWidget* controls = view->sidebarControls();
  const int lastBottom = list->viewport()->mapTo(view.get(), last.bottomLeft()).y();
  const int controlsTop = controls->mapTo(view.get(), QPoint(0, 0)).y();
  EXPECT_LE(lastBottom, controlsTop) << "the last row ends under the sidebar's controls";
}

// The note's view reaches down to the ask bar, so the transcript's player
// floats 58 points above the bottom of what the user sees rather than in the
// middle of the pane.
TEST_F(LibraryViewTest, TheOpenNoteReachesDownToTheAskBar) {
  open();
  clickNote(today);
  QApplication::processEvents();
  MeetingDetailView* detail = view->detailPane()->detailView();
  ASSERT_NE(detail, nullptr);
  const int detailBottom = detail->mapTo(view.get(), QPoint(0, detail->height())).y();
  const int askTop = view->askBar()->mapTo(view.get(), QPoint(0, 0)).y();
  EXPECT_NEAR(detailBottom, askTop, 2);
}

// Nothing had checked where the player of a note with a recording sits: it
// floats 58 points above the foot of the transcript, which reaches down to
// what the user sees, however tall the window is, and its play button shows
// in either appearance.
TEST_F(LibraryViewTest, ThePlayerFloatsAboveTheFootOfTheTranscriptAtEveryHeight) {
  const std::vector<float> tone(16000, 0.2f);
  const std::optional<QString> audio = encodeRecording(tone, QStringLiteral("player-place"));
  ASSERT_TRUE(audio);
  QString text = vault.read(today);
  text.replace(QStringLiteral("\n---\n\n#"), QStringLiteral("\naudio: ") + *audio + QStringLiteral("\n---\n\n#"));
  vault.add(QStringLiteral("2026/today-standup.md"), text);
  vault.commitAll();
  open();
  clickNote(today);
  MeetingDetailView* detail = view->detailPane()->detailView();
  ASSERT_TRUE(detail);
  detail->setTab(1);
  for (const char* appearance : {"light", "dark"}) {
    Theme::setAppearanceName(view.get(), QString::fromLatin1(appearance));
    view->applyAppearance();
    for (const int height : {838, 620}) {
      view->resize(1240, height);
      QApplication::processEvents();
      TranscriptPlayerView* player = detail->player();
      ASSERT_TRUE(player && player->playerBar());
      QWidget* bar = player->playerBar();
      ASSERT_TRUE(bar->isVisibleTo(view.get()));
      const int barBottom = bar->mapTo(view.get(), QPoint(0, bar->height())).y();
      const int transcriptBottom = player->mapTo(view.get(), QPoint(0, player->height())).y();
      const int askTop = view->askBar()->mapTo(view.get(), QPoint(0, 0)).y();
      EXPECT_EQ(transcriptBottom - barBottom, 58) << appearance << " " << height;
      EXPECT_NEAR(transcriptBottom, askTop, 2) << appearance << " " << height;
      // The play glyph stands out of the bar in either appearance: the
      // style's stock icon stayed dark and vanished on the dark bar.
      auto* play = bar->findChild<QAbstractButton*>();
      ASSERT_TRUE(play);
      EXPECT_EQ(play->accessibleName(), QStringLiteral("Play"));
      EXPECT_GT(lightestPixel(play) - darkestPixel(play), 90) << appearance;
      shot(QStringLiteral("library-transcript-player-%1-%2").arg(QString::fromLatin1(appearance)).arg(height));
    }
  }
}

TEST_F(LibraryViewTest, RenamingAndDeletingATagRewriteEveryNote) {
  open();
  state->setActiveTag(QStringLiteral("client"));
  QSignalSpy renamed(state.get(), &LibraryState::writeFinished);
  state->renameTag(QStringLiteral("client"), QStringLiteral(" Customer "));
  ASSERT_TRUE(renamed.wait(90000));
  EXPECT_EQ(vault.lastCommitSubject(), QStringLiteral("Rename tag: client \u2192 Customer"));
  EXPECT_EQ(state->activeTag(), QStringLiteral("Customer"));
  QSignalSpy applied(state.get(), &LibraryState::reloadApplied);
  ASSERT_TRUE(applied.wait(90000));
  EXPECT_EQ(state->noteCount(QStringLiteral("customer")), 2);

  view->filterRow()->beginDelete(QStringLiteral("Customer"));
  QMessageBox* box = view->filterRow()->openConfirmation();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text(), QStringLiteral("Delete the tag \"Customer\"?"));
  QSignalSpy removed(state.get(), &LibraryState::writeFinished);
  for (QAbstractButton* button : box->buttons())
    if (button->text() == QLatin1String("Delete from 2 meetings")) button->click();
  ASSERT_TRUE(removed.wait(90000));
  EXPECT_EQ(vault.lastCommitSubject(), QStringLiteral("Delete tag: Customer"));
  EXPECT_EQ(state->activeTag(), std::nullopt);
  EXPECT_EQ(LibraryFilterRow::deleteButtonText(1), QStringLiteral("Delete from 1 meeting"));
}

TEST_F(LibraryViewTest, ATagRenamedInTheChipsPopoverIsRewrittenInEveryNoteAndCommitted) {
  open();
  view->filterRow()->beginRename(QStringLiteral("Finance"));
  RenameTagPopover* popover = view->filterRow()->renamePopover();
  ASSERT_TRUE(popover);
  QApplication::processEvents();
  EXPECT_TRUE(popover->field()->hasFocus());
  popover->field()->selectAll();
  QTest::keyClicks(popover->field(), QStringLiteral("  finance "));
  EXPECT_FALSE(popover->renameButton()->isEnabled()) << "a change of letter case alone is no new name";
  popover->field()->selectAll();
  QTest::keyClicks(popover->field(), QStringLiteral(" Money "));
  ASSERT_TRUE(popover->renameButton()->isEnabled());
  QApplication::processEvents();
  test::saveScreenshot(popover, QStringLiteral("library-rename-tag"));
  QSignalSpy renamed(state.get(), &LibraryState::writeFinished);
  popover->renameButton()->click();
  ASSERT_TRUE(renamed.wait(90000));
  EXPECT_TRUE(vault.read(yesterday).contains(QStringLiteral("Money"))) << vault.read(yesterday).toStdString();
  EXPECT_FALSE(vault.read(yesterday).contains(QStringLiteral("Finance")));
  EXPECT_EQ(vault.lastCommitSubject(), QStringLiteral("Rename tag: Finance \u2192 Money"));
  EXPECT_EQ(vault.lastCommitPaths(), QStringList{QStringLiteral("meetings/2026/yesterday.md")});
  QTest::qWait(50);
  EXPECT_FALSE(view->filterRow()->renamePopover()) << "the popover closes once the name is handed over";
}

// The answer to "Ask about this meeting" is drawn in the appearance's own
// text colours on its card, in dark as in light, and follows a switch while
// it is shown.
TEST_F(LibraryViewTest, TheAskAnswerIsReadableInBothAppearances) {
  // Text at 4.5:1; the list's bullets and numbers are markers in the
  // tertiary grey, which keeps 3:1 as hints do.
  const auto unreadableAnswer = [this](LibraryAskBar* ask) {
    static const QRegularExpression marker(QStringLiteral(R"(^(•|\d+\.): )"));
    QStringList unreadable;
    for (const QString& line : test::unreadableTexts(*view, 4.5, Qt::transparent, ask->answerCard()))
      if (!marker.match(line).hasMatch()) unreadable << line;
    for (const QString& line : test::unreadableTexts(*view, 3.0, Qt::transparent, ask->answerCard()))
      if (marker.match(line).hasMatch()) unreadable << line;
    return unreadable;
  };
  open();
  clickNote(today);
  LibraryAskBar* ask = view->askBar();
  model.setLastQuestion(QStringLiteral("What did we decide?"));
  for (const char* appearance : {"dark", "light", "dark"}) {
    Theme::setAppearanceName(view.get(), QString::fromLatin1(appearance));
    view->applyAppearance();
    // A new answer each time: each is made when it arrives.
    model.setAnswer(QStringLiteral("## Decisions (%1)\nYou agreed to **ship the icons on Friday**.\n\n"
                                   "- Dana reviews the copy\n1. Send the release\n> Quoted from the call")
                        .arg(QString::fromLatin1(appearance)));
    model.setAnswering(false);
    QApplication::processEvents();
    ASSERT_TRUE(ask->answerCard()->isVisible());
    ASSERT_TRUE(ask->answerShownText().contains(QStringLiteral("ship the icons on Friday")));
    const QStringList unreadable = unreadableAnswer(ask);
    EXPECT_TRUE(unreadable.isEmpty()) << appearance << ": " << unreadable.join(u'\n').toStdString();
    // Measured at all: no text reaches the greatest contrast there is.
    EXPECT_GE(test::unreadableTexts(*view, 21.0, Qt::transparent, ask->answerCard()).size(), 5) << appearance;
    shot(QStringLiteral("library-ask-answer-") + QString::fromLatin1(appearance));
  }
  // The answer shown when the appearance changes takes the new one.
  Theme::setAppearanceName(view.get(), QStringLiteral("light"));
  view->applyAppearance();
  QApplication::processEvents();
  const QStringList unreadable = unreadableAnswer(ask);
  EXPECT_TRUE(unreadable.isEmpty()) << "after the switch: " << unreadable.join(u'\n').toStdString();
}

TEST_F(LibraryViewTest, TheAskBarHandsTheQuestionAndNoteToTheModelAndTheAnswerCardFollows) {
  QString asked;
  std::optional<MeetingNote> about;
  model.setOnAskNote([&](const QString& question, const std::optional<MeetingNote>& note) {
  QApplication::processEvents();
    asked = question;
    about = note;
    model.setLastQuestion(question.trimmed());
    model.setAnswer({});
    model.setAnswering(true);
  });
  bool dismissed = false;
  model.setOnDismissAnswer([&] {
  QApplication::processEvents();
    dismissed = true;
    model.setAnswer({});
    model.setAnswering(false);
    model.setLastQuestion({});
  });
  open();
  LibraryAskBar* ask = view->askBar();
  EXPECT_EQ(ask->askField()->placeholderText(), QStringLiteral("Ask across your meetings\u2026"));
  EXPECT_FALSE(ask->answerCard()->isVisible());
  QTest::keyClicks(ask->askField(), QStringLiteral("  What did we decide?  "));
  QTest::keyClick(ask->askField(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(asked, QStringLiteral("  What did we decide?  "));
  EXPECT_FALSE(about);
  EXPECT_TRUE(ask->askField()->text().isEmpty());
  EXPECT_TRUE(ask->answerCard()->isVisible());
  EXPECT_EQ(ask->questionLabel()->text(), QStringLiteral("What did we decide?"));
  EXPECT_TRUE(ask->thinkingLabel()->isVisible());
  EXPECT_FALSE(ask->copyAnswerButton()->isVisible());
  shot(QStringLiteral("library-answer-thinking"));

  model.setAnswer(QStringLiteral("You agreed to **ship the icons on Friday**."));
  QApplication::processEvents();
  EXPECT_FALSE(ask->thinkingLabel()->isVisible());
  EXPECT_FALSE(ask->copyAnswerButton()->isVisible());  // still streaming
  model.setAnswering(false);
  QApplication::processEvents();
  EXPECT_TRUE(ask->copyAnswerButton()->isVisible());
  EXPECT_TRUE(ask->answerShownText().contains(QStringLiteral("ship the icons on Friday")));
  shot(QStringLiteral("library-answer"));

  clickNote(today);
  QTest::keyClicks(ask->askField(), QStringLiteral("Who reviews the copy?"));
  QTest::keyClick(ask->askField(), Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_TRUE(about);
  EXPECT_EQ(about->id, today);

  ask->dismissButton()->click();
  QApplication::processEvents();
  EXPECT_TRUE(dismissed);
  EXPECT_FALSE(ask->answerCard()->isVisible());
}

TEST_F(LibraryViewTest, StatusRowsFollowAMeetingInProgress) {
  open();
  model.setProcessingTitle(QStringLiteral("Weekly sync"));
  QApplication::processEvents();
  model.setProcessingStage(ProcessingStage::Transcribing);
  QApplication::processEvents();
  model.setMeetingPass(BrevioModel::MeetingPass{true, 0.42});
  QApplication::processEvents();
  model.setGeneratingNote(true);
  QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_EQ(view->statusStack()->rows().size(), 1);
  EXPECT_EQ(view->statusStack()->rows()[0].status, QStringLiteral("Transcribing\u2026 42%"));
  shot(QStringLiteral("library-status-transcribing"));
  model.setProcessingStage(ProcessingStage::Summarizing);
  QApplication::processEvents();
  EXPECT_EQ(view->statusStack()->rows()[0].status, QStringLiteral("Writing the note\u2026"));
  model.setGeneratingNote(false);
  QApplication::processEvents();
  model.setNoteSaveError(QStringLiteral("Couldn't save the note. Check the notes folder in Settings, then try again."));
  QApplication::processEvents();
  EXPECT_EQ(view->statusStack()->rows()[0].title, QStringLiteral("Note not saved"));
  shot(QStringLiteral("library-status-save-error"));
}

// Sends the drag events a drop of `files` at `at` brings.
void dragAndDrop(QWidget* target, const QList<QUrl>& files, const QPoint& at, bool drop = true) {
  QMimeData data;
  data.setUrls(files);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDragMoveEvent move(at + QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  if (!drop) return;
  QDropEvent dropped(QPointF(at + QPoint(10, 10)), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &dropped);
}

TEST_F(LibraryViewTest, DroppedFilesGoToTheImportAndOpenTheDropPage) {
  QList<QUrl> imported;
  model.setOnImportRecordings([&](const QList<QUrl>& files) {
    imported = files;
    model.setImportRows({ImportRow{"1", "Interview.m4a", ImportRow::Queued{}, {}, false}});
  });
  open();
  ImportDropModel& drop = ImportDropModel::shared();
  drop.setCapturing(true);  // the flight holds still for the pictures
  const QUrl file = QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/Interview.m4a"));

  // A drag of text or a web link is not taken; a local file is.
  dragAndDrop(view.get(), {QUrl(QStringLiteral("https://example.com/talk.mp3"))}, QPoint(600, 300), false);
  EXPECT_FALSE(drop.hover());
  dragAndDrop(view.get(), {file}, QPoint(600, 300), false);
  ASSERT_TRUE(drop.hover());
  EXPECT_EQ(drop.hover()->name, QStringLiteral("Interview.m4a"));
  shot(QStringLiteral("library-import-hover"));

  QMimeData data;
  data.setUrls({file});
  QDropEvent real(QPointF(610, 310), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.get(), &real);
  QApplication::processEvents();
  EXPECT_EQ(imported, QList<QUrl>{file});
  EXPECT_TRUE(view->dropPageShown());
  ASSERT_TRUE(drop.landing());
  // Halfway through its flight the dropped file's row is over the slot
  // that opens for it in the status stack.
  drop.setClock(drop.landing()->start.addMSecs(500));
  QApplication::processEvents();
  EXPECT_GT(view->landingSlot()->openHeight(), 0);
  // The queue lists the file already: the list's row is its queue row.
  EXPECT_EQ(landingRow(&model, drop, QStringLiteral("Interview.m4a")).status, QStringLiteral("Waiting its turn"));
  EXPECT_TRUE(drop.hasRow(QStringLiteral("Interview.m4a")));
  EXPECT_FALSE(drop.hasRow(QStringLiteral("Other.m4a")));
  const QStringList queued = [&] {
    QStringList titles;
    for (const auto& row : view->statusStack()->rows()) titles << row.title.value_or(QString());
    return titles;
  }();
  EXPECT_FALSE(queued.contains(QStringLiteral("Interview"))) << "the landing file shows in its slot, not twice";
  shot(QStringLiteral("library-import-landing"));

  drop.setLanding(std::nullopt);
  drop.setClock(std::nullopt);
  QApplication::processEvents();
  EXPECT_EQ(view->detailPane()->mode(), LibraryDetailPane::Mode::writing);
  EXPECT_TRUE(view->detailPane()->findChild<ImportWritingPage*>());
  EXPECT_EQ(view->statusStack()->rows()[0].title, QStringLiteral("Interview"));
  shot(QStringLiteral("library-import-dropped"));

  // The import finishes while the page shows: its note opens.
  const QString written = vault.add(QStringLiteral("2026/interview.md"),
                                    libraryNoteText(QStringLiteral("Interview with Sam"), kNow, {}));
  model.setImportRows({});
  drop.setCapturing(false);
  drop.complete(QStringLiteral("Interview.m4a"), QStringLiteral("Interview with Sam"), QStringLiteral("Saved"),
                QUrl::fromLocalFile(written));
  QApplication::processEvents();
  EXPECT_EQ(view->statusStack()->rows()[0].key, QStringLiteral("importDone"));
  EXPECT_EQ(view->statusStack()->rows()[0].title, QStringLiteral("Interview with Sam"));
  EXPECT_FALSE(view->dropPageShown());
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->selection() == written && state->note(written); }, 10000));
  QApplication::processEvents();
  EXPECT_EQ(view->detailPane()->mode(), LibraryDetailPane::Mode::note);
  shot(QStringLiteral("library-import-done"));
  // The finished row settles away with its record.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !drop.done(); }, 5000));
  QTest::qWait(100);
  EXPECT_TRUE(view->statusStack()->rows().isEmpty());
}

TEST_F(LibraryViewTest, ADropWhileANoteIsSelectedImportsWithoutThePageAndAnotherNoteClosesThePage) {
  QList<QUrl> imported;
  model.setOnImportRecordings([&](const QList<QUrl>& files) { imported = files; });
  open();
  clickNote(today);
  const QUrl file = QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/ .m4a"));
  view->importDroppedFiles({file});
  EXPECT_EQ(imported, QList<QUrl>{file});
  EXPECT_FALSE(view->dropPageShown());
  // Until the queue lists it, the dropped file's row is a placeholder.
  const LibraryStatusRowContent placeholder = landingRow(&model, ImportDropModel::shared(), QStringLiteral(" .m4a"));
  EXPECT_EQ(placeholder.title, QStringLiteral("Imported recording"));
  EXPECT_EQ(placeholder.status, QStringLiteral("Importing\u2026"));
  EXPECT_EQ(placeholder.leading, LibraryStatusRowContent::Leading::spinner);

  state->setSelection(std::nullopt);
  view->importDroppedFiles({file});
  EXPECT_TRUE(view->dropPageShown());
  clickNote(yesterday);
  EXPECT_FALSE(view->dropPageShown());
}

TEST_F(LibraryViewTest, NoteFilesChangedBehindTheLibraryAreListedAndReloadTheOpenNote) {
  open();
  clickNote(today);
  const int revision = state->externalRevision();
  const QString added = vault.add(QStringLiteral("2026/written-elsewhere.md"),
                                  libraryNoteText(QStringLiteral("Written elsewhere"), kNow.addSecs(-60)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->note(added) != nullptr; }, 10000));
  EXPECT_GT(state->externalRevision(), revision);
  EXPECT_EQ(state->selection(), today);
  // A month folder made later joins the watch.
  const QString later = vault.add(QStringLiteral("2027/01/new-year.md"),
                                  libraryNoteText(QStringLiteral("New year"), kNow.addSecs(-120)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->note(later) != nullptr; }, 10000));
  QFile::remove(later);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->note(later) == nullptr; }, 10000));
}

TEST_F(LibraryViewTest, TheNoteMenuTakesTheBatchTheExampleOrTheSingleForm) {
  open();
  const auto titles = [&](const QString& id) {
    QObject owner;
    const MeetingNote* note = state->note(id);
    MeetingNote shown = note ? *note : *state->example();
    QStringList out;
    for (QAction* action : view->noteMenuActions(shown, &owner)) out << action->text();
    return out;
  };
  EXPECT_EQ(titles(today), (QStringList{"Show in Files", "Delete…"}));
  clickNote(today);
  clickNote(yesterday, Qt::ControlModifier);
  clickNote(state->notes()[1].id, Qt::ControlModifier);
  EXPECT_EQ(titles(today), (QStringList{"Tag 3 meetings", "Delete 3 meetings…"}));
  EXPECT_EQ(titles(state->notes()[5].id), (QStringList{"Show in Files", "Delete…"}));  // not among the marks
  state->setExample(test::memoryNote(kWelcomeNoteId, "Welcome to Tavlin", std::nullopt));
  EXPECT_EQ(titles(kWelcomeNoteId), QStringList{"Remove"});

  // Choosing "Delete 3 meetings…" only asks.
  QObject owner;
  view->noteMenuActions(*state->note(today), &owner).last()->trigger();
  ASSERT_TRUE(view->openConfirmation());
  EXPECT_EQ(view->openConfirmation()->text(), QStringLiteral("Delete 3 meetings?"));
  view->openConfirmation()->button(QMessageBox::Cancel)->click();
  QTest::qWait(100);
  EXPECT_TRUE(QFile::exists(today));
}

TEST(LibraryUpcoming, ListsTheCalendarsNextMeetingsAndAsksForAccessOtherwise) {
  test::LibraryVault vault;
  const QDateTime now = QDateTime::currentDateTime();
  QList<MeetingInfo> calendar = {
      {QStringLiteral("Design review"), now.addSecs(-300), now.addSecs(1500), QUrl("https://meet.example.com/abc"), {}, "e1"},
      {QStringLiteral("1:1 with Sam"), now.addDays(1), now.addDays(1).addSecs(1800), std::nullopt, {}, "e2"}};
  LibraryCalendarStatus authorization = LibraryCalendarStatus::notDetermined;
  LibraryServices services = LibraryServices::system();
  services.calendarAuthorization = [&] { return authorization; };
  services.upcoming = [&](int limit, double) {
    return authorization == LibraryCalendarStatus::fullAccess ? calendar.mid(0, limit) : QList<MeetingInfo>{};
  };
  // Connecting lists the calendar the user picks; a cancelled pick lists nothing.
  std::optional<QString> picked;
  QStringList listed;
  services.chooseCalendarSource = [&](QWidget*) { return picked; };
  services.addCalendarSource = [&](const QString& source) -> std::optional<QString> {
    listed << source;
    authorization = LibraryCalendarStatus::fullAccess;
    return std::nullopt;
  };
  services.requestCalendarAccess = [] {};
  LibraryState state(services);
  BrevioModel model;
  LibraryView view(state, &model);
  view.resize(1240, 838);
  view.show();
  QSignalSpy applied(&state, &LibraryState::reloadApplied);
  state.reload();
  ASSERT_TRUE(applied.wait(90000));
  EXPECT_EQ(view.detailPane()->calendarSection(), LibraryDetailPane::CalendarSection::connect);
  QApplication::processEvents();
  test::saveScreenshot(&view, QStringLiteral("library-connect-calendar"));

  view.detailPane()->connectCalendar();
  QTest::qWait(50);
  EXPECT_TRUE(listed.isEmpty());
  EXPECT_FALSE(state.calendarGranted());
  picked = QStringLiteral("webcal://calendar.example.org/team.ics");
  view.detailPane()->connectCalendar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.upcoming().size() == 2; }, 5000));
  EXPECT_EQ(listed, QStringList{*picked});
  EXPECT_TRUE(state.calendarGranted());
  EXPECT_EQ(view.detailPane()->calendarSection(), LibraryDetailPane::CalendarSection::upcoming);
  QApplication::processEvents();
  QApplication::processEvents();
  test::saveScreenshot(&view, QStringLiteral("library-upcoming"));

  calendar.clear();
  state.refreshUpcoming();
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.upcoming().isEmpty(); }, 5000));
  EXPECT_EQ(view.detailPane()->calendarSection(), LibraryDetailPane::CalendarSection::nothingScheduled);
}

TEST(LibraryWindowSizing, FitsTheScreenAndNeverGrowsTallerThanIt) {
  EXPECT_EQ(libraryContentSize(std::nullopt), QSize(1240, 838));
  EXPECT_EQ(libraryContentSize(QSize(1440, 875)), QSize(1240, 838));
  EXPECT_EQ(libraryContentSize(QSize(1280, 700)), QSize(1036, 700));
  EXPECT_EQ(libraryContentSize(QSize(800, 900)), QSize(800, 541));
  EXPECT_EQ(libraryMinimumHeight(700), 700);
  EXPECT_EQ(libraryMinimumHeight(838), 717);
}

}  // namespace
}  // namespace brevio
