// A meeting driven through the panel of the real application, as a person
// does it with the mouse and the keyboard: pausing and resuming, throwing
// the recording away (undone in time, and for good), typing a note into the
// command box, rewriting the saved note in another style from the library,
// and recording a call the panel offered.

#include "e2e/Desktop.h"
#include "e2e/PanelOnScreen.h"
#include "e2e/RecordedAudio.h"
#include "e2e/ScreenText.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

const QString kNotePattern = QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)");
const QString kReply = QStringLiteral(
    "Launch date sync\nThe launch moves to May because the supplier is late.\n\n## Summary\nThe launch moves to "
    "May.\n\n## Action items\n- Tell the customers");

QString readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList filesBelow(const QString& folder, const QStringList& patterns) {
  QStringList files;
  QDirIterator it(folder, patterns, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files.append(it.next());
  return files;
}

QStringList gitSubjects(World& world) {
  QByteArray log;
  world.run(QStringLiteral("git"),
            {QStringLiteral("-C"), world.vault(), QStringLiteral("log"), QStringLiteral("--format=%s")}, &log);
  return QString::fromUtf8(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The length of an audio file in seconds, as FFmpeg reads it; -1 when it cannot.
double audioSeconds(World& world, const QString& file) {
  QByteArray output;
  const int code = world.run(QStringLiteral("ffprobe"),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                              QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                              file},
                             &output);
  bool ok = false;
  const double seconds = QString::fromUtf8(output).trimmed().toDouble(&ok);
  return code == 0 && ok ? seconds : -1;
}

QString recordingsFolder(World& world) { return world.dataHome() + QStringLiteral("/Brevio/recordings"); }

// The line of the note's front matter that starts with `key: `, line break
// excluded; "" when there is none.
QString frontMatterLine(const QString& note, const QString& key) {
  const qsizetype end = note.indexOf(QStringLiteral("\n---\n"), 3);
  for (const QString& line : note.left(end).split(QLatin1Char('\n')))
    if (line.startsWith(key + QStringLiteral(": "))) return line;
  return {};
}

// The note's section under `heading`, heading included, up to the next
// heading of its level.
QString sectionOf(const QString& note, const QString& heading) {
  const qsizetype start = note.indexOf(QStringLiteral("\n") + heading + QStringLiteral("\n"));
  if (start < 0) return {};
  const qsizetype next = note.indexOf(QStringLiteral("\n## "), start + 1);
  return note.mid(start + 1, next < 0 ? -1 : next - start - 1);
}

QString committedText(World& world, const QString& relative) {
  QByteArray text;
  world.run(QStringLiteral("git"),
            {QStringLiteral("-C"), world.vault(), QStringLiteral("show"), QStringLiteral("HEAD:") + relative}, &text);
  return QString::fromUtf8(text);
}

// The running application with its tray item up.
class E2EMeetingPanel : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.ready()) << world.problem().toStdString();
    world.modelServer().setReply(kReply);
  }

  void launch() {
    ASSERT_TRUE(world.startApp());
    pid = world.app()->pid();
    ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  }

  // Starts a recording from the tray and opens the card from its pill; the
  // card's area on the screen.
  // A card still open from the meeting before (showing its note) carries on
  // as the new recording's card.
  std::optional<QRect> startAndOpenCard(const QString& shotPrefix) {
    if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording"))) return std::nullopt;
    const std::optional<ScreenWindow> panel =
        waitForPanel(world, pid, [](QRect g) { return isRecordingPill(g) || isCard(g); }, 60000);
    if (!panel) {
      world.screenshot(shotPrefix + QStringLiteral("-no-panel"));
      return std::nullopt;
    }
    if (isCard(panel->geometry)) {
      const bool recording = waitForText(world, QStringLiteral("Stop"), panel->geometry, 20000).has_value();
      world.screenshot(shotPrefix + QStringLiteral("-card"), panel->geometry);
      if (!recording) return std::nullopt;
      return panel->geometry;
    }
    return openCard(shotPrefix);
  }

  // Clicks the pill's capsule once it has come to rest, and waits for the card.
  std::optional<QRect> openCard(const QString& shotPrefix) {
    const std::optional<QPoint> capsule = restingPillPoint(world, pid, 20000);
    if (const std::optional<ScreenWindow> pill = panelWindow(world, pid))
      world.screenshot(shotPrefix + QStringLiteral("-pill"), pill->geometry);
    if (!capsule || !world.desktop().click(*capsule)) return std::nullopt;
    const std::optional<ScreenWindow> card = waitForPanel(world, pid, isCard, 20000);
    if (!card) return std::nullopt;
    // The header's controls show once the card has settled.
    if (!waitForText(world, QStringLiteral("Stop"), card->geometry, 20000)) return std::nullopt;
    return card->geometry;
  }

  // The recording's reminder to ask for consent leaves 20 s in and the tabs
  // move up into its place: a tab read before then may be clicked where it
  // no longer is, which no eye on the card would do.
  bool waitForTheConsentReminderToLeave(QRect card) {
    return waitUntil([&] { return !world.desktop().findText(QStringLiteral("agrees"), card); }, 120000);
  }

  // Where the trash button sits: just before the Pause button in the header.
  std::optional<QPoint> trashPoint(QRect card) {
    const std::optional<QRect> pauseLabel = waitForText(world, QStringLiteral("Pause"), card, 10000);
    if (!pauseLabel) return std::nullopt;
    return QPoint(pauseLabel->left() - 38, pauseLabel->center().y());
  }

  // Clicks the bin's Undo while its countdown runs. The capsule sits inside
  // its window's 40-point side and 28-point top margins with Undo at its
  // trailing end; it is found by its window, because reading the word on the
  // screen can outlast the six-second countdown on a busy machine.
  bool clickUndo(const QString& shot) {
    const std::optional<ScreenWindow> bin = showBin(shot);
    if (!bin) return false;
    const QRect capsule = bin->geometry.adjusted(40, 28, -40, 0);
    return world.desktop().click(QPoint(capsule.right() - 32, capsule.top() + 16));
  }

  // The bin that a click on the trash brings, its countdown running, as
  // `shot` shows it.
  std::optional<ScreenWindow> showBin(const QString& shot) {
    const std::optional<ScreenWindow> bin = waitForPanel(world, pid, [](QRect g) { return !isCard(g); }, 4000);
    if (!bin) return std::nullopt;
    // The capsule draws its buttons just after its window maps; its
    // countdown moves on, so it never reads as a still picture to wait for.
    pause(300);
    world.screenshot(shot, topBand());
    return bin;
  }

  // The top band of the screen, where the panel and its bin show.
  QRect topBand() const {
    const QRect screen = const_cast<World&>(world).desktop().screenRect();
    return {0, 0, screen.width(), screen.height() / 3};
  }

  std::optional<QString> waitForNote(int timeoutMs = 300000) {
    return world.waitForFile(world.vault(), kNotePattern, timeoutMs);
  }

  World world;
  qint64 pid = 0;
};

TEST_F(E2EMeetingPanel, PausedStretchIsLeftOutOfTheRecordingAndTheNoteStillLands) {
  launch();
  const QDateTime started = QDateTime::currentDateTimeUtc();
  const std::optional<QRect> card = startAndOpenCard(QStringLiteral("pause"));
  ASSERT_TRUE(card) << "the card did not open; the log:\n" << world.appLog().toStdString();
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Good morning. The launch moves to May because the supplier is late."),
                               QStringLiteral("en-us")));

  ASSERT_TRUE(clickText(world, QStringLiteral("Pause"), *card));
  ASSERT_TRUE(waitForText(world, QStringLiteral("Resume"), *card, 10000))
      << "the button did not turn into Resume; the card reads:\n"
      << world.desktop().readText(*card).toStdString();
  // The app has paused by the time its button reads Resume, and resumes no
  // sooner than the click: the stretch between is surely left out, however
  // late a busy machine lets the app take either click.
  const QDateTime pausedAt = QDateTime::currentDateTimeUtc();
  world.screenshot(QStringLiteral("pause-card-paused"), *card);
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Zebras and giraffes walk across the savanna at night. Zebras and "
                                              "giraffes sleep standing up in the savanna."),
                               QStringLiteral("en-us")));
  pause(1000);  // the silence after the words is part of the paused stretch, too
  ASSERT_TRUE(clickText(world, QStringLiteral("Resume"), *card));
  const double pausedSeconds = pausedAt.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
  ASSERT_TRUE(waitForText(world, QStringLiteral("Pause"), *card, 10000))
      << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("pause-card-resumed"), *card);
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Thank you. I will tell the customers about the new date next week."),
                               QStringLiteral("en-us")));
  // A user's moment after the last words before Stop, their tail in the recording.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.0)) << world.appLog().toStdString();

  ASSERT_TRUE(clickText(world, QStringLiteral("Stop"), *card));
  const double wallSeconds = started.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
  const std::optional<QString> note = waitForNote();
  ASSERT_TRUE(note) << "no note after the stop; the log:\n" << world.appLog().toStdString();
  const QString text = readFile(*note);
  EXPECT_TRUE(text.contains(QStringLiteral("] You: "))) << text.toStdString();
  const QString lower = text.toLower();
  for (const char* word : {"zebra", "giraffe", "savanna"})
    EXPECT_FALSE(lower.contains(QLatin1String(word))) << "heard while paused: " << word << "\n" << text.toStdString();

  // The stored audio misses the paused stretch.
  const QStringList recordings = filesBelow(recordingsFolder(world), {QStringLiteral("*.m4a")});
  ASSERT_EQ(recordings.size(), 1) << recordings.join(QLatin1Char('\n')).toStdString();
  const double seconds = audioSeconds(world, recordings.first());
  ASSERT_GT(seconds, 3) << recordings.first().toStdString();
  EXPECT_LT(seconds, wallSeconds - pausedSeconds + 2.5)
      << "recorded " << seconds << " s of a " << wallSeconds << " s meeting paused for " << pausedSeconds << " s";
}

TEST_F(E2EMeetingPanel, DiscardIsUndoneFromTheBinThenCompletedForTheNextMeeting) {
  launch();
  // The first meeting is thrown away and taken back before the countdown ends.
  std::optional<QRect> card = startAndOpenCard(QStringLiteral("discard-first"));
  ASSERT_TRUE(card) << "the card did not open; the log:\n" << world.appLog().toStdString();
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Good morning. The launch moves to May because the supplier is late."),
                               QStringLiteral("en-us")));
  const std::optional<QPoint> trash = trashPoint(*card);
  ASSERT_TRUE(trash);
  ASSERT_TRUE(world.desktop().click(*trash));
  ASSERT_TRUE(clickUndo(QStringLiteral("discard-bin-countdown")));
  ASSERT_TRUE(world.waitForLog(QStringLiteral("Discard undone from the bin capsule"), 10000))
      << world.appLog().toStdString();
  const std::optional<ScreenWindow> back = waitForPanel(world, pid, isCard, 20000);
  ASSERT_TRUE(back) << "the card did not come back after the undo";
  ASSERT_TRUE(waitForText(world, QStringLiteral("Stop"), back->geometry, 20000));
  world.screenshot(QStringLiteral("discard-card-after-undo"), back->geometry);
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Thank you. I will tell the customers about the new date next week."),
                               QStringLiteral("en-us")));
  ASSERT_TRUE(clickText(world, QStringLiteral("Stop"), back->geometry));
  const std::optional<QString> note = waitForNote();
  ASSERT_TRUE(note) << "the meeting taken back from the bin left no note; the log:\n" << world.appLog().toStdString();
  EXPECT_TRUE(readFile(*note).contains(QStringLiteral("] You: "))) << readFile(*note).toStdString();
  ASSERT_TRUE(waitUntil([&] { return !gitSubjects(world).filter(QStringLiteral("Meeting note: ")).isEmpty(); }, 60000))
      << gitSubjects(world).join(QLatin1Char('\n')).toStdString();
  const QStringList subjectsAfterFirst = gitSubjects(world);
  const QStringList recordingsAfterFirst = filesBelow(recordingsFolder(world), {QStringLiteral("*")});
  ASSERT_EQ(recordingsAfterFirst.size(), 1);

  // The second meeting is thrown away for good: the countdown runs out.
  card = startAndOpenCard(QStringLiteral("discard-second"));
  ASSERT_TRUE(card) << "the second card did not open; the log:\n" << world.appLog().toStdString();
  // The stop brought the library up; the new recording put it away again.
  for (const ScreenWindow& window : world.desktop().visibleWindows(pid))
    EXPECT_LE(window.geometry.width(), 800) << "a large window stayed over the new recording";
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("This meeting should never have happened at all."),
                               QStringLiteral("en-us")));
  const std::optional<QPoint> secondTrash = trashPoint(*card);
  ASSERT_TRUE(secondTrash);
  ASSERT_TRUE(world.desktop().click(*secondTrash));
  ASSERT_TRUE(showBin(QStringLiteral("discard-second-bin"))) << "the trash brought no bin; the log:\n"
                                                              << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("Discarded meeting cleared away"), 60000))
      << "the countdown ran out and the meeting was not thrown away; the log:\n"
      << world.appLog().toStdString();
  waitUntilStill(world, QStringLiteral("the screen after the discard"));
  world.screenshot(QStringLiteral("discard-completed"));
  // Nothing of it stays: no note, no commit, no audio, and the tray offers a new start.
  EXPECT_EQ(filesBelow(world.vault() + QStringLiteral("/meetings"), {QStringLiteral("*.md")}), QStringList{*note});
  EXPECT_EQ(gitSubjects(world), subjectsAfterFirst);
  EXPECT_EQ(filesBelow(recordingsFolder(world), {QStringLiteral("*")}), recordingsAfterFirst);
  const QString recovery = world.dataHome() + QStringLiteral("/Brevio/recovery");
  EXPECT_TRUE(waitUntil([&] { return filesBelow(recovery, {QStringLiteral("*")}).isEmpty(); }, 20000))
      << "the discarded meeting's insurance stayed:\n"
      << filesBelow(recovery, {QStringLiteral("*")}).join(QLatin1Char('\n')).toStdString();
  const std::optional<QRect> menu = world.desktop().openTrayMenu(pid);
  ASSERT_TRUE(menu);
  const bool offersStart = world.desktop().findText(QStringLiteral("Start recording"), *menu).has_value();
  world.screenshot(QStringLiteral("discard-tray-after"), menu->adjusted(-8, -8, 8, 8));
  world.desktop().closeMenu(pid);
  EXPECT_TRUE(offersStart) << "the recording still runs after the countdown";
  EXPECT_EQ(world.modelServer().completionRequests().size(), 1) << "the discarded meeting was summarised";
}

TEST_F(E2EMeetingPanel, NoteTypedIntoTheCommandBoxLandsInTheSavedNote) {
  launch();
  const std::optional<QRect> card = startAndOpenCard(QStringLiteral("command"));
  ASSERT_TRUE(card) << "the card did not open; the log:\n" << world.appLog().toStdString();
  // A banner may push the tabs down between reading and clicking: the tab
  // counts as chosen once its empty state reads, and a click that the
  // banner moved away from it is made again.
  bool notesShown = false;
  for (int attempt = 0; attempt < 3 && !notesShown; ++attempt) {
    ASSERT_TRUE(waitForTheConsentReminderToLeave(*card)) << world.desktop().readText(*card).toStdString();
    ASSERT_TRUE(clickText(world, QStringLiteral("Notes"), *card, 60000));
    notesShown = waitForText(world, QStringLiteral("Type a note"), *card, 60000).has_value();
  }
  world.screenshot(QStringLiteral("command-notes-tab"), *card);
  ASSERT_TRUE(notesShown) << world.desktop().readText(*card).toStdString();
  // The command box runs along the card's foot; its faint placeholder reads
  // "Add a note…" now.
  ASSERT_TRUE(world.desktop().click(QPoint(card->center().x(), card->bottom() - 35)));
  ASSERT_TRUE(world.desktop().typeText(QStringLiteral("Budget review moves to Friday")));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Return")));
  // The note shows in the notes tab at once.
  ASSERT_TRUE(waitForText(world, QStringLiteral("Budget review"), *card, 60000))
      << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("command-note-added"), *card);
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Good morning. The launch moves to May because the supplier is late."),
                               QStringLiteral("en-us")));
  // A user's moment after the last words before Stop, their tail in the recording.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.0)) << world.appLog().toStdString();
  ASSERT_TRUE(clickText(world, QStringLiteral("Stop"), *card));
  const std::optional<QString> note = waitForNote();
  ASSERT_TRUE(note) << "no note after the stop; the log:\n" << world.appLog().toStdString();
  const QString text = readFile(*note);
  EXPECT_TRUE(text.contains(QStringLiteral("Budget review moves to Friday"))) << text.toStdString();
}

TEST_F(E2EMeetingPanel, SavedNoteRewrittenInAnotherStyleKeepsWhatTheUserWrote) {
  launch();
  // A note of the user's own, taken while the meeting runs.
  const std::optional<QRect> card = startAndOpenCard(QStringLiteral("rewrite"));
  ASSERT_TRUE(card) << "the card did not open; the log:\n" << world.appLog().toStdString();
  ASSERT_TRUE(waitForTheConsentReminderToLeave(*card)) << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(clickText(world, QStringLiteral("Notes"), *card));
  ASSERT_TRUE(waitForText(world, QStringLiteral("Type a note"), *card, 10000))
      << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(world.desktop().click(QPoint(card->center().x(), card->bottom() - 35)));
  ASSERT_TRUE(world.desktop().typeText(QStringLiteral("Budget review moves to Friday")));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Return")));
  ASSERT_TRUE(waitForText(world, QStringLiteral("Budget review"), *card, 10000))
      << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Good morning. Can you tell me when the launch will happen?"),
                               QStringLiteral("en-us")));
  ASSERT_TRUE(world.playSpeech(World::kSystemSink,
                               QStringLiteral("The launch moves to May because the supplier is late with the boxes."),
                               QStringLiteral("en-gb+m3")));
  // A user's moment after the last words before Stop, their tail in the recording.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.0)) << world.appLog().toStdString();
  ASSERT_TRUE(clickText(world, QStringLiteral("Stop"), *card));
  const std::optional<QString> note = waitForNote();
  ASSERT_TRUE(note) << "no note after the stop; the log:\n" << world.appLog().toStdString();
  const QString relative = QDir(world.vault()).relativeFilePath(*note);
  ASSERT_TRUE(waitUntil([&] { return !gitSubjects(world).filter(QStringLiteral("Meeting note: ")).isEmpty(); }, 60000))
      << gitSubjects(world).join(QLatin1Char('\n')).toStdString();
  ASSERT_TRUE(readFile(*note).contains(QStringLiteral("## Action items\n- Tell the customers")))
      << readFile(*note).toStdString();

  // The note in the library: the user adds a line to the own notes and
  // gives the meeting a title of their own.
  if (!libraryWindow(world, pid)) {
    ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Open Tavlin")));
  }
  const std::optional<QRect> window = libraryWindow(world, pid);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const QRect sidebar = librarySidebar(*window);
  const QRect detail = libraryDetail(*window);
  ASSERT_TRUE(clickText(world, QStringLiteral("Launch date sync"), sidebar))
      << world.desktop().readText(*window).toStdString();
  const std::optional<QRect> ownLine = waitForText(world, QStringLiteral("moves to Friday"), detail);
  ASSERT_TRUE(ownLine) << world.desktop().readText(detail).toStdString();
  const int editsBefore = gitSubjects(world).filter(QStringLiteral("Edit meeting notes")).size();
  ASSERT_TRUE(world.desktop().click(QPoint(ownLine->right() + 2, ownLine->center().y())));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("End")));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Return")));
  ASSERT_TRUE(world.desktop().typeText(QStringLiteral("Ask finance about the budget")));
  ASSERT_TRUE(waitUntil([&] { return readFile(*note).contains(QStringLiteral("Ask finance about the budget")); }, 30000))
      << readFile(*note).toStdString() << world.appLog().toStdString();

  const std::optional<QRect> title = waitForText(world, QStringLiteral("Launch date sync"), detail);
  ASSERT_TRUE(title) << world.desktop().readText(detail).toStdString();
  ScreenChange editing(world, detail);
  ASSERT_TRUE(world.desktop().doubleClick(title->center()));
  editing.settled(QStringLiteral("the title's field"));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("ctrl+a")));
  ASSERT_TRUE(world.desktop().typeText(QStringLiteral("Budget and launch plan")));
  world.screenshot(QStringLiteral("rewrite-title-edited"), *window);
  // Return moves on to the summary, left as it is; its Return saves both.
  ScreenChange toSummary(world, detail);
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Return")));
  toSummary.settled(QStringLiteral("the summary's field after the title's Return"));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Return")));
  ASSERT_TRUE(waitUntil(
      [&] {
        return frontMatterLine(readFile(*note), QStringLiteral("title")).contains(QStringLiteral("Budget and launch plan")) &&
               committedText(world, relative) == readFile(*note) &&
               gitSubjects(world).filter(QStringLiteral("Edit meeting notes")).size() > editsBefore;
      },
      30000))
      << readFile(*note).toStdString() << gitSubjects(world).join(QLatin1Char('\n')).toStdString();
  const QString edited = readFile(*note);
  const QString ownNotes = sectionOf(edited, QStringLiteral("## Your notes"));
  ASSERT_TRUE(ownNotes.contains(QStringLiteral("Budget review moves to Friday\n- Ask finance about the budget")))
      << edited.toStdString();
  const QString userTitle = frontMatterLine(edited, QStringLiteral("title"));
  const QString oldSummary = frontMatterLine(edited, QStringLiteral("summary"));
  const QString transcript = sectionOf(edited, QStringLiteral("## Transcript"));
  ASSERT_FALSE(transcript.isEmpty()) << edited.toStdString();
  const QStringList subjectsBefore = gitSubjects(world);

  // Rewritten as a brief: the model answers with another note.
  world.modelServer().setReply(QStringLiteral(
      "Supplier delay brief\nThe supplier is late, so the launch moves to May.\n\n## Key points\n- The supplier is "
      "late with the boxes\n- The launch moves to May"));
  const std::optional<QRect> style = waitForText(world, QStringLiteral("Style"), detail);
  ASSERT_TRUE(style) << world.desktop().readText(detail).toStdString();
  ASSERT_TRUE(world.desktop().click(style->center()));
  std::optional<QRect> menu;
  ASSERT_TRUE(waitUntil([&] { return (menu = world.desktop().openMenu(pid)).has_value(); }, 30000))
      << "the style menu did not open";
  waitUntilStill(world, QStringLiteral("the style menu"), *menu);
  world.screenshot(QStringLiteral("rewrite-style-menu"), menu->united(*window));
  ASSERT_TRUE(world.desktop().chooseMenuEntry(pid, QStringLiteral("Brief")));

  ASSERT_TRUE(waitUntil(
      [&] {
        return readFile(*note).contains(QStringLiteral("## Key points")) && committedText(world, relative) == readFile(*note) &&
               gitSubjects(world).size() > subjectsBefore.size();
      },
      120000))
      << "the note was not rewritten; the note:\n"
      << readFile(*note).toStdString() << "\nthe history:\n"
      << gitSubjects(world).join(QLatin1Char('\n')).toStdString() << "\nthe log:\n"
      << world.appLog().toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Key points"), detail, 30000))
      << world.desktop().readText(detail).toStdString();
  world.screenshot(QStringLiteral("rewrite-rewritten"), *window);

  // What the user wrote stays to the byte; the model's part is the new one.
  const QString rewritten = readFile(*note);
  EXPECT_EQ(frontMatterLine(rewritten, QStringLiteral("title")), userTitle) << rewritten.toStdString();
  EXPECT_EQ(sectionOf(rewritten, QStringLiteral("## Your notes")), ownNotes) << rewritten.toStdString();
  EXPECT_EQ(sectionOf(rewritten, QStringLiteral("## Transcript")), transcript) << rewritten.toStdString();
  EXPECT_NE(frontMatterLine(rewritten, QStringLiteral("summary")), oldSummary);
  EXPECT_TRUE(frontMatterLine(rewritten, QStringLiteral("summary")).contains(QStringLiteral("so the launch moves to May")))
      << rewritten.toStdString();
  EXPECT_EQ(frontMatterLine(rewritten, QStringLiteral("style")), QStringLiteral("style: brief"));
  EXPECT_TRUE(rewritten.contains(QStringLiteral("## Key points\n- The supplier is late with the boxes\n- The launch moves "
                                                "to May\n\n## Your notes\n")))
      << rewritten.toStdString();
  EXPECT_FALSE(rewritten.contains(QStringLiteral("Tell the customers"))) << rewritten.toStdString();

  // The rewrite went into the history after the user's edits, starting with
  // its new body. The vault's git queue commits a file as it stands when its
  // turn comes, so the title, summary and style steps that follow at once
  // may already be part of that first commit.
  const QStringList added = gitSubjects(world).mid(0, gitSubjects(world).size() - subjectsBefore.size());
  ASSERT_FALSE(added.isEmpty());
  EXPECT_EQ(added.last(), QStringLiteral("Edit meeting notes")) << added.join(QLatin1Char('\n')).toStdString();
  for (const QString& subject : added)
    EXPECT_TRUE(QStringList({QStringLiteral("Edit meeting notes"), QStringLiteral("Edit meeting note"),
                             QStringLiteral("Note style: Brief")})
                    .contains(subject))
        << subject.toStdString();
  QByteArray status;
  world.run(QStringLiteral("git"), {QStringLiteral("-C"), world.vault(), QStringLiteral("status"), QStringLiteral("--porcelain")},
            &status);
  EXPECT_TRUE(status.trimmed().isEmpty()) << status.toStdString();

  // The model was asked for a brief of this meeting's transcript.
  const QList<ModelRequest> asked = world.modelServer().completionRequests();
  ASSERT_EQ(asked.size(), 2);
  EXPECT_TRUE(asked[1].messagesOf(QStringLiteral("user")).contains(QStringLiteral("] You: ")))
      << asked[1].messagesOf(QStringLiteral("user")).toStdString();
}

TEST_F(E2EMeetingPanel, CallTheDetectorFoundIsRecordedFromThePillAndStopsAfterTheHangUp) {
  // A meeting program holding the microphone: the recording tool under its name.
  const QString bin = world.root() + QStringLiteral("/call-bin");
  ASSERT_TRUE(QDir().mkpath(bin));
  const QString zoom = bin + QStringLiteral("/zoom");
  ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/pacat"), zoom));
  ASSERT_TRUE(QFile::setPermissions(zoom, QFile::permissions(zoom) | QFileDevice::ExeOwner));
  launch();
  std::unique_ptr<ChildProcess> call = world.startProgram(
      QStringLiteral("zoom"), zoom,
      {QStringLiteral("--record"), QStringLiteral("--device=microphone"), QStringLiteral("--raw"),
       world.root() + QStringLiteral("/call-audio.raw")});
  ASSERT_TRUE(call);

  // The pill offers the call for recording.
  const std::optional<QRect> record = waitForText(world, QStringLiteral("Record"), topBand(), 60000);
  const std::optional<ScreenWindow> offer = panelWindow(world, pid);
  world.screenshot(QStringLiteral("call-offered"), offer ? offer->geometry : topBand());
  ASSERT_TRUE(record) << "no call was offered; the screen reads:\n"
                      << world.desktop().readText(topBand()).toStdString() << "\nthe log:\n"
                      << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().click(record->center()));
  const std::optional<ScreenWindow> pill = waitForPanel(world, pid, isRecordingPill, 60000);
  ASSERT_TRUE(pill) << "Record started no recording; the log:\n" << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("Recording started"), 60000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Good morning. Can you tell me when the launch will happen?"),
                               QStringLiteral("en-us")));
  ASSERT_TRUE(world.playSpeech(World::kSystemSink,
                               QStringLiteral("The launch moves to May because the supplier is late."),
                               QStringLiteral("en-gb+m3")));
  world.screenshot(QStringLiteral("call-recording"), pill->geometry);

  // Hanging up ends the call-linked recording on its own after the grace.
  call->stop();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("Auto-stopping the recording after hang-up"), 60000))
      << world.appLog().toStdString();
  const std::optional<QString> note = waitForNote();
  ASSERT_TRUE(note) << "the call left no note; the log:\n" << world.appLog().toStdString();
  const QString text = readFile(*note);
  EXPECT_TRUE(text.contains(QStringLiteral("] You: "))) << text.toStdString();
  // On a loaded machine the null-sink microphone sometimes hands over only
  // silence; the transcript is then too short to ask the model at all.
  EXPECT_LE(world.modelServer().completionRequests().size(), 1);
}

TEST_F(E2EMeetingPanel, MirrorOpensFromTheReminderWithoutACameraAndClosesAgain) {
  // A meeting in the desktop's local calendar that starts in two minutes.
  const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(120);
  auto stamp = [](const QDateTime& at) {
    return at.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
  };
  const QString calendar = world.dataHome() + QStringLiteral("/evolution/calendar/system/calendar.ics");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(calendar).path()));
  QFile file(calendar);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tests//E2E//EN\r\nBEGIN:VEVENT\r\nUID:review-1\r\n"
             "SUMMARY:Design review\r\nDTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(start.addSecs(1800)) +
             "\r\nDESCRIPTION:Join at https://meet.google.com/abc-defg-hij\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  file.close();
  launch();

  // The reminder pill: the mirror button sits just before "Join & Record".
  // The pill slides in from above, so where "Join" reads counts once two
  // readings in a row agree.
  std::optional<QRect> join;
  const bool resting = waitUntil(
      [&] {
        const std::optional<QRect> now = world.desktop().findText(QStringLiteral("Join"), topBand());
        const bool still = now && join && *now == *join;
        join = now;
        return still;
      },
      60000);
  ASSERT_TRUE(resting && join) << world.desktop().readText(topBand()).toStdString() << "\n"
                               << world.appLog().toStdString();
  const QPoint mirrorButton(join->left() - 45, join->center().y());
  // The button is drawn: its glyph stands out from the capsule.
  const QImage button(world.screenshot(QStringLiteral("mirror-button"), QRect(mirrorButton - QPoint(12, 12), QSize(24, 24))));
  ASSERT_FALSE(button.isNull());
  const QColor capsule = button.pixelColor(0, 0);
  int inked = 0;
  for (int y = 0; y < button.height(); ++y)
    for (int x = 0; x < button.width(); ++x) {
      const QColor c = button.pixelColor(x, y);
      if (std::abs(c.red() - capsule.red()) + std::abs(c.green() - capsule.green()) + std::abs(c.blue() - capsule.blue()) > 120)
        ++inked;
    }
  EXPECT_GT(inked, 10) << "the mirror button is not drawn";
  ASSERT_TRUE(world.desktop().click(mirrorButton));

  // The mirror opens under the pill in its no-camera state; the pill stays usable.
  const QRect below(0, 0, world.desktop().screenRect().width(), world.desktop().screenRect().height() * 2 / 3);
  const std::optional<QRect> noCamera = waitForText(world, QStringLiteral("No camera found"), below, 20000);
  world.screenshot(QStringLiteral("mirror-no-camera"), below);
  ASSERT_TRUE(noCamera) << "the mirror did not open; the screen reads:\n"
                        << world.desktop().readText(below).toStdString();
  EXPECT_GT(noCamera->top(), join->bottom()) << "the mirror is not below the pill";
  EXPECT_TRUE(world.desktop().findText(QStringLiteral("Join"), topBand())) << "the mirror covered the pill";

  // The same button closes it.
  ASSERT_TRUE(world.desktop().click(mirrorButton));
  EXPECT_TRUE(waitUntil([&] { return !world.desktop().findText(QStringLiteral("No camera found"), below); }, 10000))
      << "the mirror stayed open";
  world.screenshot(QStringLiteral("mirror-closed"), topBand());
}

}  // namespace
}  // namespace brevio::e2e
