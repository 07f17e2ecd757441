// The library window as a user meets it: opened from the tray over a vault
// that already holds notes, a note opened by a click, the list narrowed by a
// typed search and by a tag, a note deleted after its confirmation, which
// removes the file and commits the removal, a recording dragged in from
// another program, which becomes a committed note, and drags the library
// refuses: words without a file, and a file of a kind it cannot import.

#include "e2e/Desktop.h"
#include "e2e/FileDrop.h"
#include "e2e/RealSpeech.h"
#include "e2e/ScreenText.h"
#include "e2e/StillScreen.h"
#include "e2e/TextOnScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "support/TestSupport.h"
#include "support/WordErrorRate.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace brevio::e2e {
namespace {

void writeNote(const World& world, const QString& relative, const QString& title, const QDateTime& date,
               const QString& tag, const QString& notes) {
  const QString path = world.vault() + QStringLiteral("/meetings/") + relative;
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral("---\ntitle: \"%1\"\ndate: %2\nsummary: \"About %1.\"\ntags: [\"%3\"]\n---\n\n# %1\n\n"
                            "## Notes\n\n%4\n\n## Transcript\n\n[0:01] You: Hello.\n")
                 .arg(title, date.toString(Qt::ISODate), tag, notes)
                 .toUtf8());
}

// Puts a few notes in the vault and commits them, so the test sees only the
// commits the app makes.
void seedVault(World& world) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  writeNote(world, QStringLiteral("2026/standup.md"), QStringLiteral("Standup with design"),
            test::earlierToday(0.5).toUTC(),
            QStringLiteral("Design"), QStringLiteral("- Ship the icons on Friday."));
  writeNote(world, QStringLiteral("2026/budget.md"), QStringLiteral("Budget review"), now.addDays(-1),
            QStringLiteral("Finance"), QStringLiteral("- Cut travel costs."));
  writeNote(world, QStringLiteral("2025/offsite.md"), QStringLiteral("Offsite planning"), now.addDays(-60),
            QStringLiteral("Planning"), QStringLiteral("- Book the venue."));
  ASSERT_TRUE(world.commitVaultAsIs());
}

TEST(E2ELibrary, OpensFromTheTrayListsNotesShowsOneFiltersAndDeletesWithConfirmation) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  seedVault(world);
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << "no library window; the log:\n" << world.appLog().toStdString();
  const QRect sidebar = librarySidebar(*window);
  ASSERT_TRUE(waitForText(world, QStringLiteral("Budget"), sidebar)) << world.desktop().readText(*window).toStdString();
  const QString listed = world.desktop().readText(sidebar);
  EXPECT_TRUE(listed.contains(QStringLiteral("Today"))) << listed.toStdString();
  EXPECT_TRUE(listed.contains(QStringLiteral("Yesterday"))) << listed.toStdString();
  EXPECT_TRUE(listed.contains(QStringLiteral("Standup"))) << listed.toStdString();
  world.screenshot(QStringLiteral("library-opened"), *window);

  // The window carries the app's own icon, which Qt leaves unset unless the
  // app gives one: a dark rounded tile at each size the app draws it.
  const std::optional<QString> windowId = libraryWindowId(world, world.app()->pid());
  ASSERT_TRUE(windowId);
  const QList<QImage> icons = world.desktop().windowIcons(*windowId);
  QList<int> sizes;
  for (const QImage& icon : icons) {
    sizes << icon.width();
    EXPECT_EQ(icon.width(), icon.height());
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "the corner lies outside the rounded tile";
    const QColor tile = icon.pixelColor(icon.width() / 10, icon.height() / 2);
    EXPECT_EQ(tile.alpha(), 255) << icon.width();
    EXPECT_LT(tile.lightness(), 40) << icon.width();
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (QList<int>{16, 24, 32, 48, 64, 128, 256}));

  // A click on a note shows it in the detail.
  const std::optional<QRect> standup = world.desktop().findText(QStringLiteral("Standup"), sidebar);
  ASSERT_TRUE(standup);
  ASSERT_TRUE(world.desktop().click(standup->center()));
  const QRect card = libraryDetail(*window);
  ASSERT_TRUE(waitForText(world, QStringLiteral("Friday"), card)) << world.desktop().readText(card).toStdString();
  world.screenshot(QStringLiteral("library-note-shown"), *window);

  // A typed search narrows the list.
  const std::optional<QRect> search = world.desktop().findText(QStringLiteral("Search"), sidebar);
  ASSERT_TRUE(search) << world.desktop().readText(sidebar).toStdString();
  ASSERT_TRUE(world.desktop().click(search->center()));
  ASSERT_TRUE(world.desktop().typeText(QStringLiteral("venue")));
  ASSERT_TRUE(waitUntil(
      [&] {
        const QString text = world.desktop().readText(sidebar);
        return text.contains(QStringLiteral("Offsite")) && !text.contains(QStringLiteral("Budget"));
      },
      20000))
      << world.desktop().readText(sidebar).toStdString();
  world.screenshot(QStringLiteral("library-searched"), *window);
  ASSERT_TRUE(world.desktop().key(QStringLiteral("ctrl+a")));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("BackSpace")));

  // A tag chip narrows it by tag.
  const std::optional<QRect> chip = waitForText(world, QStringLiteral("Finance"), sidebar);
  ASSERT_TRUE(chip) << world.desktop().readText(sidebar).toStdString();
  ASSERT_TRUE(world.desktop().click(chip->center()));
  ASSERT_TRUE(waitUntil([&] { return !world.desktop().readText(sidebar).contains(QStringLiteral("Standup")); }, 20000))
      << world.desktop().readText(sidebar).toStdString();
  world.screenshot(QStringLiteral("library-tag-filter"), *window);

  // Deleting the one listed note asks first; confirming removes the file.
  const std::optional<QRect> budget = world.desktop().findText(QStringLiteral("Budget"), QRect(sidebar.left(), sidebar.top() + 90, 300, sidebar.height() - 90));
  ASSERT_TRUE(budget) << world.desktop().readText(sidebar).toStdString();
  ASSERT_TRUE(world.desktop().click(budget->center()));
  ASSERT_TRUE(waitForText(world, QStringLiteral("travel"), card));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("ctrl+BackSpace")));
  const std::optional<QRect> question = waitForText(world, QStringLiteral("removed"), std::nullopt);
  ASSERT_TRUE(question) << world.desktop().readText().toStdString();
  world.screenshot(QStringLiteral("library-delete-confirmation"));
  const QString budgetFile = world.vault() + QStringLiteral("/meetings/2026/budget.md");
  EXPECT_TRUE(QFile::exists(budgetFile));
  const std::optional<QRect> confirm = world.desktop().findText(
      QStringLiteral("Delete"), QRect(question->left() - 200, question->top(), 700, 200));
  ASSERT_TRUE(confirm) << world.desktop().readText().toStdString();
  ASSERT_TRUE(world.desktop().click(confirm->center()));
  ASSERT_TRUE(waitUntil([&] { return !QFile::exists(budgetFile); }, 20000)) << world.appLog().toStdString();
  QByteArray log;
  ASSERT_TRUE(waitUntil(
      [&] {
        world.run(QStringLiteral("git"), {"-C", world.vault(), "log", "-1", "--format=%s", "--name-only"}, &log);
        return log.contains("Delete meeting note");
      },
      20000))
      << log.toStdString();
  EXPECT_TRUE(log.contains("meetings/2026/budget.md")) << log.toStdString();
  EXPECT_TRUE(QFile::exists(world.vault() + QStringLiteral("/meetings/2026/standup.md")));
  waitUntilStill(world, QStringLiteral("the library after the delete"), *window);
  world.screenshot(QStringLiteral("library-after-delete"), *window);
}

TEST(E2ELibrary, OpensInTheDarkAppearance) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  seedVault(world);
  world.setDefault(QStringLiteral("appearance"), QStringLiteral("dark"));
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const QRect sidebar = librarySidebar(*window);
  ASSERT_TRUE(waitForText(world, QStringLiteral("Budget"), sidebar)) << world.desktop().readText(*window).toStdString();
  const std::optional<QRect> standup = world.desktop().findText(QStringLiteral("Standup"), sidebar);
  ASSERT_TRUE(standup);
  ScreenChange opened(world, *window);
  ASSERT_TRUE(world.desktop().click(standup->center()));
  opened.settled(QStringLiteral("the Standup note"));
  world.screenshot(QStringLiteral("library-dark"), *window);
}

// The lightest grey in an area of a screenshot, 0 to 255.
int lightestGrey(const QString& png, const QRect& area) {
  const QImage image(png);
  int lightest = -1;
  for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
    for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
      lightest = std::max(lightest, qGray(image.pixel(x, y)));
  return lightest;
}

// Switched to dark in Settings while a note is open, the note's text turns
// light with the rest of the window.
TEST(E2ELibrary, AnOpenNoteFollowsASwitchToDarkInSettings) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  seedVault(world);
  world.setDefault(QStringLiteral("appearance"), QStringLiteral("light"));
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
  const QRect sidebar = librarySidebar(*window);
  ASSERT_TRUE(waitForText(world, QStringLiteral("Standup"), sidebar)) << world.desktop().readText(*window).toStdString();
  ASSERT_TRUE(world.desktop().click(world.desktop().findText(QStringLiteral("Standup"), sidebar)->center()));
  const QRect card = libraryDetail(*window);
  const std::optional<QRect> line = waitForText(world, QStringLiteral("Friday"), card);
  ASSERT_TRUE(line) << world.desktop().readText(card).toStdString();

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Settings\u2026")));
  const std::optional<QRect> dark = waitForText(world, QStringLiteral("Dark"), *window);
  ASSERT_TRUE(dark) << world.desktop().readText(*window).toStdString();
  ScreenChange darkened(world, *window);
  ASSERT_TRUE(world.desktop().click(dark->center()));
  darkened.settled(QStringLiteral("the settings in the dark appearance"));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Escape")));
  const QRect text = line->translated(-window->topLeft()).adjusted(-2, -2, 2, 2);
  int lightest = -1;
  waitUntil(
      [&] {
        lightest = lightestGrey(world.screenshot(QStringLiteral("library-switched-to-dark"), *window), text);
        return lightest > 200 && !world.desktop().findText(QStringLiteral("Appearance"), *window);
      },
      10000);
  EXPECT_GT(lightest, 200) << "the note's text stayed dark on the dark card";
}

// The window comes back where the user left it: moved and resized in one
// run, it opens at that place and size in the next, from the frame the first
// run kept in the user defaults.
TEST(E2ELibrary, KeepsItsPlaceAndSizeAcrossLaunches) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  seedVault(world);
  ASSERT_TRUE(world.startApp());
  qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Open Tavlin")));
  ASSERT_TRUE(libraryWindow(world, pid)) << world.appLog().toStdString();
  QString id;
  for (const ScreenWindow& window : world.desktop().visibleWindows(pid))
    if (window.geometry.width() >= 700) id = window.id;
  ASSERT_FALSE(id.isEmpty());

  const QRect wanted(40, 30, 900, 760);
  bool ok = false;
  world.desktop().xdotool({"windowsize", id, QString::number(wanted.width()), QString::number(wanted.height())}, &ok);
  ASSERT_TRUE(ok);
  world.desktop().xdotool({"windowmove", id, QString::number(wanted.x()), QString::number(wanted.y())}, &ok);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(waitUntil([&] { return world.desktop().windowGeometry(id) == wanted; }, 10000))
      << "the window is at " << world.desktop().windowGeometry(id).value_or(QRect()).x();
  const QString defaultsFile = world.configHome() + QStringLiteral("/Brevio/defaults.json");
  ASSERT_TRUE(waitUntil(
      [&] {
        QFile file(defaultsFile);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("windowFrame.BrevioLibrary");
      },
      10000))
      << world.appLog().toStdString();
  world.stopApp();
  // What the first run kept; the world writes its defaults anew at every
  // start, so it carries the frame over as the file held it.
  QFile defaults(defaultsFile);
  ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
  const QJsonObject frame =
      QJsonDocument::fromJson(defaults.readAll()).object().value(QStringLiteral("windowFrame.BrevioLibrary")).toObject();
  EXPECT_EQ(QRect(frame.value(QStringLiteral("x")).toInt(), frame.value(QStringLiteral("y")).toInt(),
                  frame.value(QStringLiteral("width")).toInt(), frame.value(QStringLiteral("height")).toInt()),
            wanted);
  world.setDefault(QStringLiteral("windowFrame.BrevioLibrary"), frame);

  ASSERT_TRUE(world.startApp({}, QStringLiteral("relaunch")));
  pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  const std::optional<QRect> reopened = openLibraryFromTray(world, pid);
  ASSERT_TRUE(reopened) << world.appLog().toStdString();
  EXPECT_EQ(*reopened, wanted) << reopened->x() << "," << reopened->y() << " " << reopened->width() << "x"
                               << reopened->height();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Budget"), QRect(reopened->left(), reopened->top(), 300,
                                                                  reopened->height())));
  world.screenshot(QStringLiteral("library-frame-kept"));
}

TEST(E2ELibrary, ARecordingDraggedInBecomesACommittedNote) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  seedVault(world);
  ASSERT_TRUE(installRealWhisperBase(world));
  // The recording a person would drag from the file manager.
  const QString recording = world.home() + QStringLiteral("/Customer interview.wav");
  const QString spoken = QStringLiteral(
      "Thanks for joining. We will ship the new onboarding in March and review the pricing page next week.");
  ASSERT_EQ(world.run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), recording, spoken}), 0);
  // The model writes the summary, then stops mid-note until the test lets it go on.
  const QString reply = QStringLiteral(
      "# Customer interview\n\n## Summary\n\nOnboarding ships in March.\n\n## Action items\n\n- Ana books the venue.\n");
  world.modelServer().setReply(reply);
  world.modelServer().holdReplyAfter(reply.indexOf(QStringLiteral("## Action")));
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const QRect sidebar = librarySidebar(*window);
  ASSERT_TRUE(waitForText(world, QStringLiteral("Budget"), sidebar)) << world.desktop().readText(*window).toStdString();

  // The file manager's part: a window that drags the recording.
  bool sawOverlay = false;
  const auto source = dropFileOnLibrary(world, recording, *window, [&] {
    sawOverlay = waitForText(world, QStringLiteral("import"), *window, 5000).has_value();
    world.screenshot(QStringLiteral("library-drop-overlay"), *window);
  });
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->output().contains("dropped 1")) << "the library takes the drop as a copy: "
                                                      << source->output().toStdString();
  EXPECT_TRUE(sawOverlay) << "the drop overlay says what dropping does";
  // The source stays open, as a file manager does: the app reads the dropped
  // files' addresses from it after the drop, so a source gone at once would
  // leave it with nothing to import.

  // The dropped file's row stands in the list while it is worked on.
  EXPECT_TRUE(waitForText(world, QStringLiteral("interview"), sidebar, 60000))
      << world.desktop().readText(sidebar).toStdString();
  // Nothing was selected: the writing page shows while the import runs, and
  // the summary appears there as the model writes it, before the note is saved.
  const QRect card = libraryDetail(*window);
  EXPECT_TRUE(waitForText(world, QStringLiteral("Imported"), card, 60000)) << world.desktop().readText(card).toStdString();
  EXPECT_TRUE(waitForText(world, QStringLiteral("Onboarding"), card, 240000))
      << world.desktop().readText(card).toStdString() << world.appLog().toStdString();
  EXPECT_TRUE(world.desktop().findText(QStringLiteral("Writing"), card).has_value())
      << world.desktop().readText(card).toStdString();
  world.screenshot(QStringLiteral("library-drop-writing"), *window);
  EXPECT_FALSE(world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 0))
      << "the note is saved only once the model has finished";
  world.modelServer().releaseReplies();

  const auto note =
      world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000);
  ASSERT_TRUE(note) << world.appLog().toStdString();
  // The note's transcript holds the recording's words.
  const QList<TranscriptLine> lines = transcriptLines(*note);
  const double errorRate = test::wordErrorRate(spoken, wordsOf(lines, false) + u' ' + wordsOf(lines, true));
  std::cout << "import word error rate " << errorRate << std::endl;
  EXPECT_LE(errorRate, 0.1) << wordsOf(lines, true).toStdString() << " / " << wordsOf(lines, false).toStdString();
  EXPECT_TRUE(transcribedWithRealWhisper(world.appLog()));
  QByteArray log;
  ASSERT_TRUE(waitUntil(
      [&] {
        world.run(QStringLiteral("git"), {"-C", world.vault(), "log", "--format=%s", "--name-only"}, &log);
        return log.contains(QDir(world.vault()).relativeFilePath(*note).toUtf8());
      },
      60000))
      << log.toStdString();
  // The finished import's note opens in the detail.
  EXPECT_TRUE(waitForText(world, QStringLiteral("venue"), card, 60000)) << world.desktop().readText(card).toStdString();
  waitUntilStill(world, QStringLiteral("the imported note"), *window);
  world.screenshot(QStringLiteral("library-drop-note"), *window);
}

TEST(E2ELibrary, DraggedTextIsNotTakenAndADraggedTextFileIsRefusedWithItsReason) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  seedVault(world);
  const QString agenda = world.home() + QStringLiteral("/agenda.txt");
  {
    QFile file(agenda);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1. Budget\n2. Hiring\n");
  }
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const QRect sidebar = librarySidebar(*window);
  ASSERT_TRUE(waitForText(world, QStringLiteral("Budget"), sidebar)) << world.desktop().readText(*window).toStdString();

  // Words dragged from a text editor are no file: no overlay, nothing taken.
  {
    auto text = startDragSource(world, {QStringLiteral("--text"), QStringLiteral("Quarterly numbers")});
    ASSERT_TRUE(text);
    bool overlay = true;
    ASSERT_TRUE(dragFromSource(world, *text, *window, [&] {
      overlay = world.desktop().findText(QStringLiteral("Drop to import"), *window).has_value();
      world.screenshot(QStringLiteral("library-drag-text"), *window);
    }));
    EXPECT_FALSE(overlay) << "a drag without files shows no drop overlay";
    EXPECT_TRUE(text->output().contains("dropped 0")) << "the library refuses text: " << text->output().toStdString();
    text->stop();
  }

  // A file of a kind that cannot be imported is taken, then refused in its row.
  auto source = startDragSource(world, {agenda});
  ASSERT_TRUE(source);
  // Let go only once the library has answered the drag: on a busy machine the
  // desktop's drag handshake can lag the pointer, and a release before the
  // answer would cancel the drop.
  bool overlay = false;
  ASSERT_TRUE(dragFromSource(world, *source, *window, [&] {
    overlay = waitForText(world, QStringLiteral("Drop to import"), *window, 15000).has_value();
  }));
  EXPECT_TRUE(overlay) << "a dragged file shows the drop overlay";
  ASSERT_TRUE(source->output().contains("dropped 1")) << "the library takes the file: " << source->output().toStdString();
  // The status rows sit under the filter chips; read alone, the tinted row reads reliably.
  const QRect statusRows(sidebar.left(), sidebar.top() + 80, sidebar.width(), 110);
  const std::optional<QRect> name = waitForText(world, QStringLiteral("agenda.txt"), statusRows, 60000);
  ASSERT_TRUE(name) << world.desktop().readText(statusRows).toStdString();
  const QRect reason(sidebar.left() + 8, name->top() - 8, sidebar.width() - 16, 64);
  EXPECT_TRUE(waitForText(world, QStringLiteral("imported."), reason))
      << "the row says why: " << world.desktop().readText(reason).toStdString();
  world.screenshot(QStringLiteral("library-drop-refused"), *window);
  EXPECT_FALSE(world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/.*agenda.*\.md$)"), 3000))
      << "no note is made of it";
}

}  // namespace
}  // namespace brevio::e2e
