// The library and the settings as a user looks at them in either
// appearance: a full list scrolled to its end, an open note with its date and
// transcript, the settings panes and their scroll bar; and the choice of
// appearance going from Dark back to the desktop's own.

#include "e2e/Desktop.h"
#include "e2e/FileDrop.h"
#include "e2e/ScreenText.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

// A vault with more notes than the sidebar shows at once, under a few tags.
void seedManyNotes(World& world) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const QStringList tags = {QStringLiteral("Design"), QStringLiteral("Finance"), QStringLiteral("Planning"),
                            QStringLiteral("Hiring"), QStringLiteral("Customers"), QStringLiteral("Research")};
  for (int i = 0; i < 16; ++i) {
    const QString title = QStringLiteral("Meeting number %1").arg(i + 1);
    const QString path = world.vault() + QStringLiteral("/meetings/2026/meeting-%1.md").arg(i + 1);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("---\ntitle: \"%1\"\ndate: %2\ntags: [\"%3\"]\n---\n\n# %1\n\n## Notes\n\n- Point %4.\n\n"
                              "## Transcript\n\n[0:01] You: Hello, this is meeting %4.\n[0:05] Speaker 1: Hello.\n")
                   .arg(title, now.addDays(-i).addSecs(-3600).toString(Qt::ISODate), tags.at(i % tags.size()),
                        QString::number(i + 1))
                   .toUtf8());
  }
  ASSERT_TRUE(world.commitVaultAsIs());
}

// The settings card: 760 x 540 in the middle of the window.
QRect settingsCard(const QRect& window) {
  const int width = std::min(760, window.width() - 80);
  const int height = std::min(540, window.height() - 80);
  return {window.center().x() - width / 2, window.center().y() - height / 2, width, height};
}

// The mean grey of an area of a screenshot, 0 (black) to 255 (white).
int meanGrey(const QString& png, const QRect& area) {
  const QImage image(png);
  if (image.isNull()) return -1;
  long long sum = 0;
  int count = 0;
  for (int y = std::max(0, area.top()); y < std::min(image.height(), area.bottom()); y += 5)
    for (int x = std::max(0, area.left()); x < std::min(image.width(), area.right()); x += 5) {
      sum += qGray(image.pixel(x, y));
      ++count;
    }
  return count ? int(sum / count) : -1;
}

// Pictures the library, a note, its transcript and the settings panes in
// `appearance`; the library window.
std::optional<QRect> pictureTheViews(World& world, const QString& appearance) {
  seedManyNotes(world);
  world.setDefault(QStringLiteral("appearance"), appearance);
  world.removeDefault(QStringLiteral("brainProvider"));
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  if (!window) return std::nullopt;
  const qint64 pid = world.app()->pid();
  const QRect sidebar = librarySidebar(*window);
  if (!waitForText(world, QStringLiteral("Meeting"), sidebar)) return std::nullopt;
  waitUntilStill(world, QStringLiteral("the library's list"), *window);
  world.screenshot(QStringLiteral("library-") + appearance, *window);
  // The list scrolled to its end: the last row stands clear of the controls.
  ScreenChange scrolled(world, *window);
  for (int i = 0; i < 30; ++i)
    world.desktop().click(QPoint(sidebar.center().x(), sidebar.center().y()), Desktop::Button(5));
  scrolled.settled(QStringLiteral("the list scrolled to its end"));
  world.screenshot(QStringLiteral("library-end-") + appearance, *window);

  const std::optional<QRect> first = world.desktop().findText(QStringLiteral("number"), sidebar);
  ScreenChange opened(world, *window);
  if (first) world.desktop().click(first->center());
  opened.settled(QStringLiteral("the note chosen in the list"));
  world.screenshot(QStringLiteral("note-") + appearance, *window);
  const QRect detail = libraryDetail(*window);
  if (const std::optional<QRect> transcript = waitForText(world, QStringLiteral("Transcript"), detail, 10000)) {
    ScreenChange shown(world, *window);
    world.desktop().click(transcript->center());
    shown.settled(QStringLiteral("the note's transcript"));
    world.screenshot(QStringLiteral("note-transcript-") + appearance, *window);
  }

  if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Settings\u2026"))) return std::nullopt;
  const QRect card = settingsCard(*window);
  if (!waitForText(world, QStringLiteral("Launch"), card)) return std::nullopt;
  world.screenshot(QStringLiteral("settings-general-") + appearance, card.adjusted(-20, -20, 20, 20));
  const QRect tabs(card.left(), card.top(), 170, card.height() - 60);
  if (const std::optional<QRect> copilot = waitForText(world, QStringLiteral("Copilot"), tabs)) {
    ScreenChange pane(world, card);
    world.desktop().click(copilot->center());
    pane.settled(QStringLiteral("the Copilot pane"));
    world.screenshot(QStringLiteral("settings-copilot-") + appearance, card.adjusted(-20, -20, 20, 20));
  }
  if (const std::optional<QRect> general = waitForText(world, QStringLiteral("General"), tabs)) {
    ScreenChange pane(world, card);
    world.desktop().click(general->center());
    pane.settled(QStringLiteral("the General pane"));
  }
  return window;
}

TEST(E2EAppearance, TheViewsInLight) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(pictureTheViews(world, QStringLiteral("light"))) << world.appLog().toStdString();
}

// Dark, then "System" on a light desktop: the library turned light with the
// settings instead of keeping the dark it had painted itself.
TEST(E2EAppearance, TheViewsInDarkAndBackToTheSystemsLight) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const std::optional<QRect> window = pictureTheViews(world, QStringLiteral("dark"));
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const QRect card = settingsCard(*window);
  const std::optional<QRect> system = waitForText(world, QStringLiteral("System"), card);
  ASSERT_TRUE(system) << world.desktop().readText(card).toStdString();
  ScreenChange chosen(world, card);
  ASSERT_TRUE(world.desktop().click(system->center()));
  chosen.settled(QStringLiteral("the settings in the system's appearance"));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Escape")));
  const QRect sidebar = librarySidebar(*window).translated(-window->topLeft()).adjusted(10, 80, -10, -120);
  int grey = -1;
  waitUntil(
      [&] {
        grey = meanGrey(world.screenshot(QStringLiteral("library-back-to-system"), *window), sidebar);
        return grey > 170;
      },
      10000);
  EXPECT_GT(grey, 170) << "the library stayed dark after the switch back to the system's light appearance";
}

// In the dark appearance the menus the library and the settings open are
// dark as well: a note's menu in the list and the speech engine's drop-down.
TEST(E2EAppearance, TheMenusInDark) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  seedManyNotes(world);
  world.setDefault(QStringLiteral("appearance"), QStringLiteral("dark"));
  world.removeDefault(QStringLiteral("brainProvider"));
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
  const QRect sidebar = librarySidebar(*window);
  const std::optional<QRect> note = waitForText(world, QStringLiteral("number"), sidebar);
  ASSERT_TRUE(note) << world.desktop().readText(sidebar).toStdString();
  const auto menuGrey = [&](const QString& name) {
    std::optional<QRect> menu;
    waitUntil([&] { return (menu = world.desktop().openMenu(pid)).has_value(); }, 10000);
    if (!menu) return -1;
    waitUntilStill(world, QStringLiteral("the menu's entries"), *menu);
    const QString shot = world.screenshot(name, *menu);
    return meanGrey(shot, QRect(QPoint(0, 0), menu->size()));
  };

  ASSERT_TRUE(world.desktop().click(note->center(), Desktop::Button::Right));
  const int noteMenu = menuGrey(QStringLiteral("note-menu-dark"));
  EXPECT_TRUE(world.desktop().findText(QStringLiteral("Delete")).has_value()) << world.desktop().readText().toStdString();
  EXPECT_GE(noteMenu, 0) << "no menu opened";
  EXPECT_LT(noteMenu, 100) << "the note's menu is light over the dark library";
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Escape")));

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Settings\u2026")));
  const QRect card = settingsCard(*window);
  ASSERT_TRUE(waitForText(world, QStringLiteral("Launch"), card)) << world.desktop().readText(card).toStdString();
  const std::optional<QRect> row = world.desktop().scrollUntilText(QStringLiteral("recognition"), card);
  ASSERT_TRUE(row) << world.desktop().readText(card).toStdString();
  // The engine's value sits at the row's trailing end, centred on the row's
  // title and the lines under it.
  const QRect valueArea(card.center().x(), row->top() - 6, card.right() - card.center().x(), 90);
  world.screenshot(QStringLiteral("settings-speech-dark"), card);
  std::optional<QRect> engine;
  waitUntil(
      [&] {
        engine = world.desktop().findText(QStringLiteral("Parakeet"), valueArea);
        if (!engine) engine = world.desktop().findText(QStringLiteral("Whisper"), valueArea);
        return engine.has_value();
      },
      5000);
  ASSERT_TRUE(engine) << world.desktop().readText(valueArea).toStdString();
  ASSERT_TRUE(world.desktop().click(engine->center()));
  const int engineMenu = menuGrey(QStringLiteral("speech-engine-menu-dark"));
  EXPECT_GE(engineMenu, 0) << "no menu opened";
  EXPECT_LT(engineMenu, 100) << "the engine menu is light over the dark settings";
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Escape")));
}

// The window of the app's that opened last, besides those it showed before.
std::optional<ScreenWindow> newWindow(World& world, qint64 pid, const QList<ScreenWindow>& before) {
  std::optional<ScreenWindow> found;
  waitUntil(
      [&] {
        for (const ScreenWindow& shown : world.desktop().visibleWindows(pid)) {
          const bool known = std::any_of(before.begin(), before.end(),
                                         [&](const ScreenWindow& old) { return old.id == shown.id; });
          if (!known && shown.geometry.width() > 120 && shown.geometry.height() > 60) found = shown;
        }
        return found.has_value();
      },
      15000);
  return found;
}

// In the dark appearance every settings tab, a note's tag suggestions and
// the folder chooser are dark and read; the chooser takes the name of a
// folder not made yet, which becomes the notes folder.
TEST(E2EAppearance, EveryTabTheTagSuggestionsAndTheFolderChooserInDark) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  seedManyNotes(world);
  world.setDefault(QStringLiteral("appearance"), QStringLiteral("dark"));
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
  const QRect sidebar = librarySidebar(*window);
  const QRect detail = libraryDetail(*window);

  // The newest note carries "Design"; the field after its chip offers the
  // vault's other tags.
  const std::optional<QRect> note = waitForText(world, QStringLiteral("number"), sidebar);
  ASSERT_TRUE(note) << world.desktop().readText(sidebar).toStdString();
  ASSERT_TRUE(world.desktop().click(note->center()));
  const std::optional<QRect> chip = waitForText(world, QStringLiteral("Design"), detail, 15000);
  ASSERT_TRUE(chip) << world.desktop().readText(detail).toStdString();
  const QRect menuArea(chip->left() - 20, chip->bottom(), 320, 200);
  ScreenChange suggested(world, menuArea);
  ASSERT_TRUE(world.desktop().click(QPoint(chip->right() + 50, chip->center().y())));
  suggested.settled(QStringLiteral("the tag suggestions"));
  const QString tags = world.screenshot(QStringLiteral("tag-suggestions-dark"), menuArea);
  EXPECT_TRUE(waitForText(world, QStringLiteral("Finance"), menuArea, 30000))
      << world.desktop().readText(menuArea).toStdString();
  EXPECT_LT(meanGrey(tags, QRect(0, 0, 200, 120)), 100) << "the tag suggestions stand on a light box";
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Escape")));

  const std::optional<QRect> card = openSettings(world, pid);
  ASSERT_TRUE(card) << world.desktop().readText().toStdString();
  const QRect tabs(card->left(), card->top(), 170, card->height() - 60);
  for (const QString& tab : {QStringLiteral("General"), QStringLiteral("Notes"), QStringLiteral("Copilot"),
                             QStringLiteral("Dictation"), QStringLiteral("Agents"), QStringLiteral("Team"),
                             QStringLiteral("iPhone"), QStringLiteral("App Icon")}) {
    // The settings open on General: only the other tabs change the pane.
    ScreenChange pane(world, *card);
    ASSERT_TRUE(clickText(world, tab, tabs)) << world.desktop().readText(tabs).toStdString();
    if (tab == QStringLiteral("General")) waitUntilStill(world, QStringLiteral("the General pane"), *card);
    else pane.settled(QStringLiteral("the %1 pane").arg(tab));
    const QString shot = world.screenshot(QStringLiteral("settings-tab-") + tab.toLower().remove(u' ') +
                                              QStringLiteral("-dark"),
                                          card->adjusted(-20, -20, 20, 20));
    EXPECT_LT(meanGrey(shot, QRect(QPoint(20, 20), card->size())), 100) << tab.toStdString() << " is light";
  }

  // The notes folder: the chooser, dark, takes a folder that is not there yet.
  ASSERT_TRUE(clickText(world, QStringLiteral("Notes"), tabs));
  const QList<ScreenWindow> before = world.desktop().visibleWindows(pid);
  const std::optional<QRect> choose = world.desktop().scrollUntilText(QStringLiteral("Choose folder"), *card);
  ASSERT_TRUE(choose) << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("settings-notes-vault-dark"), card->adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(world.desktop().click(choose->center()));
  const std::optional<ScreenWindow> chooser = newWindow(world, pid, before);
  ASSERT_TRUE(chooser) << world.desktop().readText().toStdString();
  waitUntilStill(world, QStringLiteral("the folder chooser"), chooser->geometry);
  const QString shot = world.screenshot(QStringLiteral("folder-chooser-dark"), chooser->geometry);
  EXPECT_LT(meanGrey(shot, QRect(QPoint(0, 0), chooser->geometry.size())), 100) << "the folder chooser is light";
  EXPECT_TRUE(world.desktop().findText(QStringLiteral("Use this folder"), chooser->geometry))
      << world.desktop().readText(chooser->geometry).toStdString();
  const QString made = world.home() + QStringLiteral("/Team notes");
  ASSERT_FALSE(QFileInfo::exists(made));
  ASSERT_TRUE(world.desktop().typeText(made));
  waitUntilStill(world, QStringLiteral("the folder chooser with the typed path"), chooser->geometry);
  world.screenshot(QStringLiteral("folder-chooser-typed-dark"), chooser->geometry);
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Return")));
  EXPECT_TRUE(waitUntil(
      [&] { return world.storedDefaults().value(QStringLiteral("vaultPath")).toString() == made; }, 15000))
      << world.desktop().readText().toStdString();
  waitUntilStill(world, QStringLiteral("the Notes pane with the new folder"), *card);
  world.screenshot(QStringLiteral("settings-notes-new-folder-dark"), card->adjusted(-20, -20, 20, 20));
  EXPECT_FALSE(world.desktop().findText(QStringLiteral("Directory not found")));
  EXPECT_TRUE(waitUntil([&] { return QFileInfo(made).isDir(); }, 15000)) << "the chosen folder was not made";
}

// Switched to Dark in Settings while the app runs, Qt's own dialogs are dark
// at once, fields and all: the folder chooser.
TEST(E2EAppearance, SwitchedToDarkTheFolderChooserIsDarkAtOnce) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.setDefault(QStringLiteral("appearance"), QStringLiteral("light"));
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
  const std::optional<QRect> card = openSettings(world, pid);
  ASSERT_TRUE(card) << world.desktop().readText().toStdString();
  ScreenChange darkened(world, *card);
  ASSERT_TRUE(clickText(world, QStringLiteral("Dark"), *card)) << world.desktop().readText(*card).toStdString();
  darkened.settled(QStringLiteral("the settings in the dark"));
  ASSERT_TRUE(waitUntil(
      [&] { return world.storedDefaults().value(QStringLiteral("appearance")).toString() == QStringLiteral("dark"); },
      15000));

  const QRect tabs(card->left(), card->top(), 170, card->height() - 60);
  ASSERT_TRUE(clickText(world, QStringLiteral("Notes"), tabs));
  const QList<ScreenWindow> before = world.desktop().visibleWindows(pid);
  const std::optional<QRect> choose = world.desktop().scrollUntilText(QStringLiteral("Choose folder"), *card);
  ASSERT_TRUE(choose) << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(world.desktop().click(choose->center()));
  const std::optional<ScreenWindow> chooser = newWindow(world, pid, before);
  ASSERT_TRUE(chooser) << world.desktop().readText().toStdString();
  waitUntilStill(world, QStringLiteral("the folder chooser"), chooser->geometry);
  const QString shot = world.screenshot(QStringLiteral("folder-chooser-after-switch-to-dark"), chooser->geometry);
  EXPECT_LT(meanGrey(shot, QRect(QPoint(0, 0), chooser->geometry.size())), 100) << "the folder chooser is light";
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Escape")));
}

// Switched to Dark while the app runs, the library, its Settings card open,
// and the stored choice all dark; the card stays open for what follows.
std::optional<QRect> switchToDarkInSettings(World& world, qint64 pid) {
  const std::optional<QRect> card = openSettings(world, pid);
  if (!card) return std::nullopt;
  ScreenChange darkened(world, *card);
  if (!clickText(world, QStringLiteral("Dark"), *card)) return std::nullopt;
  darkened.settled(QStringLiteral("the settings in the dark"));
  if (!waitUntil(
          [&] { return world.storedDefaults().value(QStringLiteral("appearance")).toString() == QStringLiteral("dark"); },
          15000))
    return std::nullopt;
  return card;
}

// Switched to Dark in Settings while the app runs, the box refusing a notes
// folder is dark at once too.
TEST(E2EAppearance, SwitchedToDarkTheRefusalOfANotesFolderIsDarkAtOnce) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.setDefault(QStringLiteral("appearance"), QStringLiteral("light"));
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
  const std::optional<QRect> card = switchToDarkInSettings(world, pid);
  ASSERT_TRUE(card) << world.desktop().readText().toStdString();

  const QRect tabs(card->left(), card->top(), 170, card->height() - 60);
  ASSERT_TRUE(clickText(world, QStringLiteral("Notes"), tabs));
  QList<ScreenWindow> before = world.desktop().visibleWindows(pid);
  const std::optional<QRect> choose = world.desktop().scrollUntilText(QStringLiteral("Choose folder"), *card);
  ASSERT_TRUE(choose) << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(world.desktop().click(choose->center()));
  const std::optional<ScreenWindow> chooser = newWindow(world, pid, before);
  ASSERT_TRUE(chooser) << world.desktop().readText().toStdString();
  waitUntilStill(world, QStringLiteral("the folder chooser"), chooser->geometry);
  // The app's own data folder, which it refuses to keep notes in.
  ASSERT_TRUE(world.desktop().typeText(world.dataHome() + QStringLiteral("/Brevio")));
  before = world.desktop().visibleWindows(pid);
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Return")));
  const std::optional<ScreenWindow> refusal = newWindow(world, pid, before);
  if (!refusal) world.screenshot(QStringLiteral("notes-folder-refusal-missing"));
  ASSERT_TRUE(refusal) << world.desktop().readText().toStdString() << world.appLog().toStdString();
  EXPECT_TRUE(waitForText(world, QStringLiteral("own data"), refusal->geometry, 10000))
      << world.desktop().readText(refusal->geometry).toStdString();
  waitUntilStill(world, QStringLiteral("the refusal"), refusal->geometry);
  const QString shot = world.screenshot(QStringLiteral("notes-folder-refusal-after-switch-to-dark"), refusal->geometry);
  EXPECT_LT(meanGrey(shot, QRect(QPoint(0, 0), refusal->geometry.size())), 100) << "the refusal is light";
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Return")));
  EXPECT_NE(world.storedDefaults().value(QStringLiteral("vaultPath")).toString(),
            world.dataHome() + QStringLiteral("/Brevio"));
}

// The library, started with a recording already imported from a drop.
std::optional<QRect> libraryAfterOneImport(World& world, const QString& recording) {
  if (!world.writeSpokenRecording(QStringLiteral("We will ship the new onboarding in March."), recording))
    return std::nullopt;
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  if (!window) return std::nullopt;
  // The file manager's window stays until the app has taken the drop.
  const auto drop = dropFileOnLibrary(world, recording, *window, [] {});
  if (!drop) return std::nullopt;
  if (!world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000))
    return std::nullopt;
  waitUntilStill(world, QStringLiteral("the library with the imported note"), *window);
  return window;
}

// Drops the recording again and judges the question it raises: dark, then
// answered with Skip. `shot` names its screenshot.
void expectDarkImportAgainQuestion(World& world, const QString& recording, const QRect& window, const QString& shot) {
  const qint64 pid = world.app()->pid();
  const QList<ScreenWindow> before = world.desktop().visibleWindows(pid);
  const auto again = dropFileOnLibrary(world, recording, window, [] {});
  ASSERT_TRUE(again);
  const std::optional<ScreenWindow> question = newWindow(world, pid, before);
  if (!question) world.screenshot(shot + QStringLiteral("-missing"));
  ASSERT_TRUE(question) << world.desktop().readText().toStdString();
  EXPECT_TRUE(waitForText(world, QStringLiteral("again?"), question->geometry, 10000))
      << world.desktop().readText(question->geometry).toStdString();
  waitUntilStill(world, QStringLiteral("the import-again question"), question->geometry);
  const QString picture = world.screenshot(shot, question->geometry);
  EXPECT_LT(meanGrey(picture, QRect(QPoint(0, 0), question->geometry.size())), 100) << "the question is light";
  ASSERT_TRUE(clickText(world, QStringLiteral("Skip"), question->geometry));
}

// Switched to Dark in Settings while the app runs, the question before a
// recording is imported a second time is dark at once too.
TEST(E2EAppearance, SwitchedToDarkTheImportAgainQuestionIsDarkAtOnce) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.setDefault(QStringLiteral("appearance"), QStringLiteral("light"));
  const QString recording = world.home() + QStringLiteral("/Weekly sync.wav");
  const std::optional<QRect> window = libraryAfterOneImport(world, recording);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const std::optional<QRect> card = switchToDarkInSettings(world, world.app()->pid());
  ASSERT_TRUE(card) << world.desktop().readText().toStdString();
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Escape")));
  waitUntilStill(world, QStringLiteral("the library in the dark"), *window);
  expectDarkImportAgainQuestion(world, recording, *window, QStringLiteral("import-again-after-switch-to-dark"));
}

// A recording dropped a second time asks "Import again?" in the dark too.
TEST(E2EAppearance, TheImportAgainQuestionInDark) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.setDefault(QStringLiteral("appearance"), QStringLiteral("dark"));
  const QString recording = world.home() + QStringLiteral("/Weekly sync.wav");
  const std::optional<QRect> window = libraryAfterOneImport(world, recording);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  expectDarkImportAgainQuestion(world, recording, *window, QStringLiteral("import-again-dark"));
}

}  // namespace
}  // namespace brevio::e2e
