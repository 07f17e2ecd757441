// A new user's first notes, in a home as a user's is: no notes folder and no
// folder chosen. The first meeting, the first import and a chosen folder not
// made yet each end with the note committed in a folder the app made; a
// folder that cannot be made is named, with why, in the library and in
// Settings › Notes, and once its cause is gone "Try again" saves the note
// and the banners go.

#include "e2e/Desktop.h"
#include "e2e/FileDrop.h"
#include "e2e/RealSpeech.h"
#include "e2e/RecordedAudio.h"
#include "e2e/ScreenText.h"
#include "e2e/SoundServer.h"
#include "e2e/TeamWorlds.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace brevio::e2e {
namespace {

const QString kNotePattern = QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)");

World::Options freshHome() {
  World::Options options;
  options.freshHome = true;
  return options;
}

int modeOf(const QString& path) {
  struct stat status {};
  if (::stat(QFile::encodeName(path).constData(), &status) != 0) return -1;
  return int(status.st_mode & 07777);
}

// A short call from the tray: the user, the other side, Stop.
::testing::AssertionResult recordAShortMeeting(World& world, qint64 pid) {
  if (!world.desktop().waitForTrayIcon(pid, 60000)) return ::testing::AssertionFailure() << "no tray icon";
  const int streamsBefore = captureStreams(world);
  if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")))
    return ::testing::AssertionFailure() << "no \"Start recording\" in the tray menu";
  if (!waitUntil([&] { return captureStreams(world) >= streamsBefore + 2; }, 60000))
    return ::testing::AssertionFailure() << "the recording never opened its capture streams";
  world.playSpeech(World::kMicrophoneSink, QStringLiteral("Good morning. When does the launch happen?"));
  world.playSpeech(World::kSystemSink, QStringLiteral("The launch moves to May because the supplier is late."),
                   QStringLiteral("en-gb+m3"));
  // A user's moment after the last words before Stop, their tail in the recording.
  if (!waitForTheRecordingToRunOn(world, 1.0)) return ::testing::AssertionFailure() << "the recording stood still";
  if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")))
    return ::testing::AssertionFailure() << "no \"Stop recording\" in the tray menu";
  return ::testing::AssertionSuccess();
}

// The folder's git log holds a commit that names the note.
::testing::AssertionResult committed(World& world, const QString& folder, const QString& note) {
  const QString relative = QDir(folder).relativeFilePath(note);
  QByteArray log;
  const bool found = waitUntil(
      [&] {
        log.clear();
        world.run(QStringLiteral("git"), {QStringLiteral("-C"), folder, QStringLiteral("log"), QStringLiteral("--format=%s"),
                                          QStringLiteral("--name-only")},
                  &log);
        return log.contains(relative.toUtf8());
      },
      60000);
  if (found) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << relative.toStdString() << " is not committed; git log:\n" << log.toStdString();
}

TEST(E2EFirstNote, TheFirstMeetingInAFreshHomeIsCommittedInAMadeDefaultFolder) {
  World world(freshHome());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_FALSE(QFileInfo::exists(world.vault()));
  ASSERT_TRUE(world.startApp());
  ASSERT_TRUE(recordAShortMeeting(world, world.app()->pid())) << world.appLog().toStdString();
  const std::optional<QString> note = world.waitForFile(world.vault(), kNotePattern, 300000);
  ASSERT_TRUE(note) << "no note was written; the log:\n" << world.appLog().toStdString();
  world.screenshot(QStringLiteral("after-the-first-meeting"));
  EXPECT_EQ(modeOf(world.vault()), 0700);
  EXPECT_TRUE(committed(world, world.vault(), *note));
  EXPECT_FALSE(world.appLog().contains(QStringLiteral("not there to write into"))) << world.appLog().toStdString();
}

TEST(E2EFirstNote, AChosenFolderNotMadeYetIsMadeForTheFirstMeeting) {
  World world(freshHome());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString chosen = world.home() + QStringLiteral("/Documents/Work notes");
  world.setDefault(QStringLiteral("vaultPath"), QStringLiteral("~/Documents/Work notes"));
  ASSERT_TRUE(world.startApp());
  ASSERT_TRUE(recordAShortMeeting(world, world.app()->pid())) << world.appLog().toStdString();
  const std::optional<QString> note = world.waitForFile(chosen, kNotePattern, 300000);
  ASSERT_TRUE(note) << "no note was written; the log:\n" << world.appLog().toStdString();
  world.screenshot(QStringLiteral("after-the-meeting"));
  for (const QString& folder : {chosen, world.home() + QStringLiteral("/Documents")})
    EXPECT_EQ(modeOf(folder), 0700) << folder.toStdString();
  EXPECT_TRUE(committed(world, chosen, *note));
  EXPECT_FALSE(QFileInfo::exists(world.vault())) << "the default folder is not the chosen one";
}

TEST(E2EFirstNote, AFolderThatCannotBeMadeIsNamedAndTryAgainSavesTheNoteOnceItCanBe) {
  World world(freshHome());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  // A file of the user's stands where the notes folder would go.
  QFile blocker(world.vault());
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.write("my vault ideas\n");
  blocker.close();
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(recordAShortMeeting(world, pid)) << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("the notes folder is not there to write into"), 300000))
      << world.appLog().toStdString();

  const std::optional<QRect> window = openLibraryFromTray(world, pid);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const QRect sidebar = librarySidebar(*window);
  ASSERT_TRUE(waitForText(world, QStringLiteral("Note not saved"), sidebar, 30000))
      << world.desktop().readText(*window).toStdString();
  // The row says why, and what to do.
  EXPECT_TRUE(waitForText(world, QStringLiteral("file"), sidebar, 10000)) << world.desktop().readText(sidebar).toStdString();
  world.screenshot(QStringLiteral("library-note-not-saved"), *window);

  std::optional<QRect> card = openSettingsTab(world, QStringLiteral("Notes"));
  ASSERT_TRUE(card) << world.desktop().readText().toStdString();
  // The notes folder's row is further down the page.
  ASSERT_TRUE(waitForText(world, QStringLiteral("Vault"), *card, 20000)) << world.desktop().readText(*card).toStdString();
  EXPECT_TRUE(world.desktop().scrollUntilText(QStringLiteral("stands"), *card))
      << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("settings-notes-folder-cannot-be-made"), *window);
  ScreenChange closed(world, *card);
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Escape")));
  closed.settled(QStringLiteral("the settings closed over the library"));

  // "Try again" with the cause still there says so again, and saves nothing.
  ASSERT_TRUE(clickText(world, QStringLiteral("Try again"), sidebar)) << world.desktop().readText(sidebar).toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("save again: the note is still not saved"), 60000))
      << world.appLog().toStdString();
  EXPECT_TRUE(waitForText(world, QStringLiteral("Note not saved"), sidebar, 30000))
      << world.desktop().readText(sidebar).toStdString();

  // The user moves the file aside: the next try makes the folder and saves.
  ASSERT_TRUE(QFile::rename(world.vault(), world.home() + QStringLiteral("/vault ideas.txt")));
  ASSERT_TRUE(clickText(world, QStringLiteral("Try again"), sidebar)) << world.desktop().readText(sidebar).toStdString();
  const std::optional<QString> note = world.waitForFile(world.vault(), kNotePattern, 120000);
  ASSERT_TRUE(note) << world.appLog().toStdString();
  EXPECT_TRUE(world.waitForLog(QStringLiteral("save again: the note is saved"), 30000)) << world.appLog().toStdString();
  EXPECT_TRUE(committed(world, world.vault(), *note));
  EXPECT_EQ(modeOf(world.vault()), 0700);
  // Both banners have gone: the row that said the note was not saved, and
  // the one that said it could not be.
  EXPECT_TRUE(waitUntil(
      [&] {
        const QString reading = world.desktop().readText(sidebar);
        return !reading.contains(QStringLiteral("not saved")) && !reading.contains(QStringLiteral("Couldn't save"));
      },
      30000))
      << world.desktop().readText(sidebar).toStdString();
  world.screenshot(QStringLiteral("library-note-saved"), *window);

  card = openSettingsTab(world, QStringLiteral("Notes"));
  ASSERT_TRUE(card);
  ASSERT_TRUE(waitForText(world, QStringLiteral("Vault"), *card, 20000)) << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(world.desktop().scrollUntilText(QStringLiteral("Markdown"), *card))
      << world.desktop().readText(*card).toStdString();
  EXPECT_FALSE(world.desktop().findText(QStringLiteral("stands"), *card).has_value())
      << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("settings-notes-folder-there"), *window);
}

int notesIn(const QString& vault) {
  int count = 0;
  QDirIterator it(vault + QStringLiteral("/meetings"), {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    ++count;
  }
  return count;
}

// The notes folder held a note, then its drive went away: the next meeting
// never makes it again, empty, on the root disk. The recording waits with
// the app's recordings, the library and Settings › Notes say where the
// notes were expected and what to do, the tray offers nothing to show, and
// once the folder is back "Try again" saves the note there.
TEST(E2EFirstNote, AFolderThatHeldNotesAndIsGoneIsNotMadeAgainAndTheMeetingWaitsForIt) {
  World world(freshHome());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.interceptProgram(QStringLiteral("xdg-open"));
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(recordAShortMeeting(world, pid)) << world.appLog().toStdString();
  const std::optional<QString> first = world.waitForFile(world.vault(), kNotePattern, 300000);
  ASSERT_TRUE(first) << "no first note; the log:\n" << world.appLog().toStdString();
  ASSERT_TRUE(committed(world, world.vault(), *first));

  // The drive is taken away (here: the folder moved off, as an unmount does).
  const QString drive = world.home() + QStringLiteral("/unplugged drive");
  ASSERT_TRUE(QFile::rename(world.vault(), drive));
  ASSERT_TRUE(recordAShortMeeting(world, pid)) << world.appLog().toStdString();
  // Until the note is written somewhere, or the app says why it is not.
  ASSERT_TRUE(waitUntil(
      [&] {
        return QFileInfo::exists(world.vault()) ||
               world.appLog().contains(QStringLiteral("held notes and they are not there"));
      },
      300000))
      << world.appLog().toStdString();
  ASSERT_FALSE(QFileInfo::exists(world.vault())) << "the notes folder was made again, empty";
  // The meeting waits where the app keeps its recordings.
  const QStringList waiting =
      QDir(world.dataHome() + QStringLiteral("/Brevio/recovery")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  EXPECT_EQ(waiting.size(), 1) << waiting.join(u' ').toStdString();

  const std::optional<QRect> window = openLibraryFromTray(world, pid);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const QRect sidebar = librarySidebar(*window);
  ASSERT_TRUE(waitForText(world, QStringLiteral("Note not saved"), sidebar, 30000))
      << world.desktop().readText(*window).toStdString();
  EXPECT_TRUE(waitForText(world, QStringLiteral("connected"), sidebar, 10000))
      << world.desktop().readText(sidebar).toStdString();
  world.screenshot(QStringLiteral("library-notes-folder-gone"), *window);

  std::optional<QRect> card = openSettingsTab(world, QStringLiteral("Notes"));
  ASSERT_TRUE(card) << world.desktop().readText().toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Vault"), *card, 20000)) << world.desktop().readText(*card).toStdString();
  EXPECT_TRUE(world.desktop().scrollUntilText(QStringLiteral("connected"), *card))
      << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("settings-notes-folder-gone"), *window);
  EXPECT_FALSE(QFileInfo::exists(world.vault())) << "opening Settings › Notes made the folder again";
  ScreenChange closed(world, *card);
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Escape")));
  closed.settled(QStringLiteral("the settings closed over the library"));

  // The tray has no folder to show: its entry is greyed and a click on it
  // leaves the menu open, opening nothing.
  const std::optional<QRect> menu = world.desktop().openTrayMenu(pid);
  ASSERT_TRUE(menu);
  world.screenshot(QStringLiteral("tray-menu-notes-folder-gone"), menu->adjusted(-8, -8, 8, 8));
  const std::optional<QRect> entry = world.desktop().findText(QStringLiteral("Show notes folder"), *menu);
  ASSERT_TRUE(entry) << world.desktop().readText(*menu).toStdString();
  ASSERT_TRUE(world.desktop().click(entry->center()));
  pause(1500);  // a span in which the menu must stay open: the greyed entry takes no click
  EXPECT_TRUE(world.desktop().openMenu(pid).has_value()) << "the entry was taken, not greyed";
  (void)world.desktop().closeMenu(pid);
  EXPECT_EQ(world.interceptedCalls(QStringLiteral("xdg-open")), QStringList{});
  EXPECT_FALSE(world.appLog().contains(QStringLiteral("no file manager"))) << world.appLog().toStdString();

  // The drive is back: "Try again" saves the meeting into it.
  ASSERT_TRUE(QFile::rename(drive, world.vault()));
  ASSERT_TRUE(clickText(world, QStringLiteral("Try again"), sidebar)) << world.desktop().readText(sidebar).toStdString();
  EXPECT_TRUE(waitUntil([&] { return notesIn(world.vault()) == 2; }, 120000)) << world.appLog().toStdString();
  EXPECT_TRUE(world.waitForLog(QStringLiteral("save again: the note is saved"), 30000)) << world.appLog().toStdString();
  EXPECT_TRUE(waitUntil(
      [&] { return !world.desktop().readText(sidebar).contains(QStringLiteral("not saved")); }, 30000))
      << world.desktop().readText(sidebar).toStdString();
  world.screenshot(QStringLiteral("library-saved-once-back"), *window);
}

TEST(E2EFirstNote, TheFirstImportInAFreshHomeIsCommittedInAMadeDefaultFolder) {
  World world(freshHome());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(installRealWhisperBase(world));
  const QString recording = world.home() + QStringLiteral("/Customer interview.wav");
  ASSERT_TRUE(world.writeSpokenRecording(
      QStringLiteral("Thanks for joining. We will ship the new onboarding in March."), recording));
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  world.screenshot(QStringLiteral("library-empty"), *window);

  const auto source = dropFileOnLibrary(world, recording, *window, [&] {
    waitForText(world, QStringLiteral("import"), *window, 5000);
    world.screenshot(QStringLiteral("library-drop-overlay"), *window);
  });
  ASSERT_TRUE(source);

  const std::optional<QString> note = world.waitForFile(world.vault(), kNotePattern, 300000);
  ASSERT_TRUE(note) << world.appLog().toStdString();
  EXPECT_EQ(modeOf(world.vault()), 0700);
  EXPECT_TRUE(committed(world, world.vault(), *note));
  waitUntilStill(world, QStringLiteral("the library with the first import"), *window);
  world.screenshot(QStringLiteral("library-first-import"), *window);
}

}  // namespace
}  // namespace brevio::e2e
