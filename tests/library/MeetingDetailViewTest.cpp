#include "brain/KeychainStore.h"
#include "devices/IPhoneNotesGrant.h"
#include "library/LibraryFixture.h"
#include "library/detail/MeetingDetailView.h"
#include "library/detail/Scrubber.h"
#include "library/detail/TranscriptPlayerView.h"
#include "library/detail/VaultWrites.h"
#include "library/editor/NoteDocument.h"
#include "library/editor/NoteTextView.h"
#include "library/tags/TagEditor.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "recording/AudioPlayback.h"
#include "recording/RecordingStore.h"
#include "screen/ScreenFixture.h"
#include "screen/ScreenFramesList.h"
#include "speech/speakers/SpeakerRename.h"
#include "support/TestSupport.h"
#include "ui/ButtonStyles.h"
#include "ui/EmptyState.h"
#include "ui/SegmentToggle.h"
#include "ui/Theme.h"
#include "ui/TimeCode.h"
#include "vault/VaultStore.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTextDocument>

#include <cmath>

#include <gtest/gtest.h>

namespace brevio {
namespace {

QString saveDetailScreenshot(QWidget* widget, const QString& name) {
  QString folder = QStringLiteral("/work/screens/icons");
  if (!QDir(folder).exists()) folder = test::makeTempFolder(QStringLiteral("screens"));
  const QString path = folder + u'/' + name + QStringLiteral(".png");
  widget->grab().save(path);
  return path;
}

void waitUntil(const std::function<bool()>& done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

const QString kNotes = QStringLiteral(
    "## Summary\n\nWe agreed on the **budget** and moved the *launch*.\n\n## Action items\n\n- [ ] Mira drafts the post\n"
    "- [x] Sam books the room\n1. First\n2. Second\n\n> Keep it short.");

class MeetingDetailViewTest : public ::testing::Test {
 protected:
  MeetingNote addNote(const QString& notes, const QString& extraFrontmatter = {}) {
    QString text = test::libraryNoteText(QStringLiteral("Launch sync"), QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC),
                                         {QStringLiteral("launch")}, notes);
    if (!extraFrontmatter.isEmpty()) text.replace(QStringLiteral("\n---\n\n#"), u'\n' + extraFrontmatter + QStringLiteral("\n---\n\n#"));
    file = vault.add(QStringLiteral("2026/03/2026-03-02-0900-launch-sync.md"), text);
    vault.commitAll();
    return *VaultStore::readNote(file);
  }

  test::LibraryVault vault;
  QString file;
};

TEST_F(MeetingDetailViewTest, TypingInTheEditorLandsInTheFileAndInGit) {
  ScopedVirtualClock clock;
  const MeetingNote note = addNote(kNotes);
  int edited = 0;
  MeetingDetailView view(note, 0);
  view.setOnEdited([&] { ++edited; });
  view.resize(760, 640);
  view.show();
  ASSERT_NE(view.editor(), nullptr);
  EXPECT_TRUE(view.editor()->textView()->toPlainText().startsWith(QStringLiteral("Notes\n\nSummary\n\nWe agreed on the budget")))
      << view.editor()->textView()->toPlainText().toStdString();
  saveDetailScreenshot(&view, QStringLiteral("detail-notes"));

  NoteTextView* text = view.editor()->textView();
  text->moveCursor(QTextCursor::End);
  QTest::keyClick(text, Qt::Key_Return);
  QTest::keyClick(text, Qt::Key_Return);
  QTest::keyClicks(text, QStringLiteral("- Ship it"));
  clock->advance(std::chrono::milliseconds(NoteEditor::kSaveDelayMs));
  waitUntil([&] { return edited == 1; });
  EXPECT_EQ(edited, 1);
  const QString saved = vault.read(file);
  EXPECT_TRUE(saved.contains(QStringLiteral("> Keep it short.\n- Ship it\n\n## Transcript\n"))) << saved.toStdString();
  EXPECT_TRUE(saved.startsWith(QStringLiteral("---\ntitle: \"Launch sync\"")));
  EXPECT_EQ(vault.lastCommitSubject(), QStringLiteral("Edit meeting notes"));
  EXPECT_EQ(VaultStore::notesBody(saved), view.notesText());
}

TEST_F(MeetingDetailViewTest, TitleAndSummaryCommitOnlyWhatChanged) {
  const MeetingNote note = addNote(kNotes);
  MeetingDetailView view(note, 0);
  int edited = 0;
  view.setOnEdited([&] { ++edited; });
  view.beginEditing();
  view.commitTitleAndSummary();
  EXPECT_FALSE(view.isEditingTitle());
  EXPECT_TRUE(VaultWrites::idle());
  EXPECT_EQ(edited, 0);

  view.beginEditing();
  view.resize(760, 300);
  saveDetailScreenshot(&view, QStringLiteral("detail-title-editing"));
  view.setTitleBuffer(QStringLiteral("   "));  // an emptied title keeps the note's
  view.setSummaryBuffer(QStringLiteral("Two\nlines"));
  view.commitTitleAndSummary();
  waitUntil([&] { return edited == 1; });
  EXPECT_EQ(view.title(), QStringLiteral("Launch sync"));
  EXPECT_EQ(view.summary(), QStringLiteral("Two lines"));
  EXPECT_TRUE(vault.read(file).contains(QStringLiteral("summary: \"Two lines\"")));
  EXPECT_EQ(vault.lastCommitSubject(), QStringLiteral("Edit meeting note"));
}

// The view takes the note the library reloads after each of its writes: a
// title renamed and renamed back is written both times, and a speaker
// renamed in the transcript shows under the new name at once.
TEST_F(MeetingDetailViewTest, EditsAfterAReloadCompareWithTheFreshNote) {
  const MeetingNote note = addNote(kNotes);
  MeetingDetailView view(note, 1);
  int edited = 0;
  view.setOnEdited([&] {
    ++edited;
    if (const auto fresh = VaultStore::readNote(file)) view.takeFreshNote(*fresh);
  });
  const auto rename = [&](const QString& title) {
    view.beginEditing();
    view.setTitleBuffer(title);
    view.commitTitleAndSummary();
  };
  rename(QStringLiteral("Budget review"));
  waitUntil([&] { return edited == 1; });
  EXPECT_TRUE(vault.read(file).contains(QStringLiteral("title: \"Budget review\"")));
  rename(QStringLiteral("Launch sync"));
  waitUntil([&] { return edited == 2; });
  EXPECT_EQ(edited, 2) << "the second rename was never written";
  EXPECT_TRUE(vault.read(file).contains(QStringLiteral("title: \"Launch sync\""))) << vault.read(file).toStdString();
  EXPECT_EQ(view.title(), QStringLiteral("Launch sync"));

  VaultStore::setSpeakerRenamer(&renameSpeakerInText);  // as the app wires it
  view.renameSpeaker(QStringLiteral("Speaker 1"), QStringLiteral("Dana"));
  waitUntil([&] { return edited == 3; });
  EXPECT_TRUE(view.bodyText().contains(QStringLiteral("Dana: Indeed."))) << view.bodyText().toStdString();
  EXPECT_FALSE(view.bodyText().contains(QStringLiteral("Speaker 1")));
  ASSERT_NE(view.player(), nullptr);
  EXPECT_EQ(view.player()->rowCount(), 2);
}

// A speaker renamed while the recording is open keeps the listener's place:
// the player is built anew from the renamed lines, not sent back to 0:00.
TEST_F(MeetingDetailViewTest, RenamingASpeakerKeepsThePlayersPosition) {
  if (const std::string missing = test::missingPrograms({{"ffmpeg", "ffmpeg"}}); !missing.empty()) FAIL() << missing;
  const QString audio = test::makeTempFolder(QStringLiteral("recording")) + QStringLiteral("/meeting.wav");
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                          QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("sine=frequency=300:sample_rate=16000:duration=60"), audio});
  ASSERT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
  const MeetingNote note = addNote(kNotes, QStringLiteral("audio: \"%1\"").arg(audio));
  MeetingDetailView view(note, 1);
  int edited = 0;
  view.setOnEdited([&] {
    ++edited;
    if (const auto fresh = VaultStore::readNote(file)) view.takeFreshNote(*fresh);
  });
  ASSERT_NE(view.player(), nullptr);
  ASSERT_TRUE(view.player()->playback().isLoaded()) << "the recording did not load";
  view.player()->playback().seek(35);
  const TranscriptPlayerView* before = view.player();

  VaultStore::setSpeakerRenamer(&renameSpeakerInText);  // as the app wires it
  view.renameSpeaker(QStringLiteral("Speaker 1"), QStringLiteral("Dana"));
  waitUntil([&] { return edited == 1; });
  ASSERT_NE(view.player(), before) << "the player was not rebuilt with the new name";
  EXPECT_NEAR(view.player()->playback().currentTime(), 35.0, 0.01);
  EXPECT_FALSE(view.player()->playback().isPlaying());
}

TEST_F(MeetingDetailViewTest, TagsEditedInTheDetailLandInTheFrontMatterAndInGit) {
  const MeetingNote note = addNote(kNotes);
  MeetingDetailView view(note, 0);
  int edited = 0;
  view.setOnEdited([&] { ++edited; });
  view.setTagSuggestions({QStringLiteral("Finance"), QStringLiteral("Design")});
  TagEditor* editor = view.tagEditor();
  ASSERT_NE(editor, nullptr);
  const QStringList before = note.tags;

  editor->add(QStringLiteral("Finance"));
  waitUntil([&] { return edited == 1; });
  EXPECT_EQ(VaultStore::readNote(file)->tags, before + QStringList{QStringLiteral("Finance")});
  EXPECT_EQ(vault.lastCommitSubject(), QStringLiteral("Tag meeting note"));

  editor->remove(QStringLiteral("Finance"));
  waitUntil([&] { return edited == 2; });
  EXPECT_EQ(VaultStore::readNote(file)->tags, before);
  EXPECT_TRUE(vault.read(file).contains(QStringLiteral("## Action items")));  // the body is left alone
}

TEST_F(MeetingDetailViewTest, AFailedWriteOpensTheAlertAndStillReloads) {
  const MeetingNote real = addNote(kNotes);
  // The vault never writes through a link, so an edit of this note fails.
  const QString link = QFileInfo(file).absolutePath() + QStringLiteral("/linked.md");
  ASSERT_TRUE(QFile::link(file, link));
  MeetingNote note = real;
  note.id = link;
  MeetingDetailView view(note, 0);
  int edited = 0;
  view.setOnEdited([&] { ++edited; });
  QStringList shown;
  QObject::connect(&view, &MeetingDetailView::saveErrorShown, [&](const QString& text) { shown << text; });
  view.saveTags({QStringLiteral("x")});
  waitUntil([&] { return edited == 1; });
  EXPECT_EQ(shown, QStringList{QString::fromUtf8(MeetingDetailView::kSaveFailure)});
  EXPECT_EQ(view.saveError(), QString::fromUtf8(MeetingDetailView::kSaveFailure));
  EXPECT_TRUE(vault.read(file).contains(QStringLiteral("tags: [\"launch\"]")));
}

// Another program's save of the note.
bool writeOnDisk(const QString& file, const QString& text) {
  QFile other(file);
  return other.open(QIODevice::WriteOnly | QIODevice::Truncate) && other.write(text.toUtf8()) == text.toUtf8().size();
}

// A tag typed while another program rewrote the same tags line is never
// shown as made: the header shows the file's tags, the user is told, and the
// tag goes in when they ask again.
TEST_F(MeetingDetailViewTest, AnEditThatMetAChangeOfItsOwnPartIsOfferedAgain) {
  const MeetingNote note = addNote(kNotes);
  MeetingDetailView view(note, 0);
  view.resize(760, 640);
  view.show();
  int edited = 0;
  view.setOnEdited([&] { ++edited; });
  QStringList offered;
  QObject::connect(&view, &MeetingDetailView::editOfferedAgain, [&](const QString& text) { offered << text; });
  const QString theirs = vault.read(file).replace(QStringLiteral("tags: [\"launch\"]"),
                                                  QStringLiteral("tags: [\"launch\", \"theirs\"]"));
  ASSERT_TRUE(writeOnDisk(file, theirs));
  view.tagEditor()->add(QStringLiteral("Finance"));
  waitUntil([&] { return edited == 1; });
  ASSERT_EQ(offered.size(), 1);
  EXPECT_EQ(view.offeredEdit(), offered.constFirst());
  EXPECT_TRUE(offered.constFirst().startsWith(QStringLiteral("Your change to the tags wasn't saved")));
  EXPECT_EQ(view.tagEditor()->tags(), (QStringList{QStringLiteral("launch"), QStringLiteral("theirs")}));
  EXPECT_EQ(vault.read(file), theirs);
  // The host keeps this view, and with it the offer.
  EXPECT_TRUE(view.holdsCurrentRevision());
  saveDetailScreenshot(view.window(), QStringLiteral("detail-edit-offered-again"));
  auto* offer = view.findChild<QMessageBox*>();
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->text(), offered.constFirst());
  saveDetailScreenshot(offer, QStringLiteral("detail-edit-offered-again-alert"));

  view.saveOfferedEditAgain();
  waitUntil([&] { return edited == 2; });
  EXPECT_EQ(view.offeredEdit(), std::nullopt);
  EXPECT_EQ(VaultStore::readNote(file)->tags, (QStringList{QStringLiteral("launch"), QStringLiteral("Finance")}));
  EXPECT_EQ(view.tagEditor()->tags(), (QStringList{QStringLiteral("launch"), QStringLiteral("Finance")}));
  EXPECT_EQ(vault.lastCommitSubject(), QStringLiteral("Tag meeting note"));
  EXPECT_TRUE(view.holdsCurrentRevision());
}

// Kept on disk, the other program's notes replace the user's in the editor.
TEST_F(MeetingDetailViewTest, KeepingTheDiskVersionShowsItsNotes) {
  const MeetingNote note = addNote(kNotes);
  MeetingDetailView view(note, 0);
  view.resize(760, 640);
  view.show();
  int edited = 0;
  view.setOnEdited([&] { ++edited; });
  const QString theirs = vault.read(file).replace(QStringLiteral("> Keep it short."), QStringLiteral("> Theirs."));
  ASSERT_TRUE(writeOnDisk(file, theirs));
  ASSERT_NE(view.editor(), nullptr);
  view.editor()->textView()->moveCursor(QTextCursor::End);
  QTest::keyClicks(view.editor()->textView(), QStringLiteral(" Mine."));
  view.editor()->flush();
  waitUntil([&] { return edited == 1; });
  ASSERT_TRUE(view.offeredEdit());
  EXPECT_TRUE(view.offeredEdit()->startsWith(QStringLiteral("Your change to the notes wasn't saved")));
  view.keepDiskVersion();
  EXPECT_EQ(view.offeredEdit(), std::nullopt);
  EXPECT_EQ(vault.read(file), theirs);
  EXPECT_EQ(view.notesText(), VaultStore::notesBody(theirs));
  EXPECT_TRUE(view.editor()->textView()->toPlainText().contains(QStringLiteral("Theirs.")));
  EXPECT_TRUE(view.holdsCurrentRevision());
}

TEST_F(MeetingDetailViewTest, EmptyNotesExplainWhyAndOfferTheNextStep) {
  const auto noteWith = [&](const QString& transcript) {
    file = vault.add(QStringLiteral("2026/03/2026-03-02-1000-empty.md"),
                     QStringLiteral("---\ntitle: \"Empty\"\n---\n\n# Empty\n\n## Transcript\n\n") + transcript);
    return *VaultStore::readNote(file);
  };
  const QString longTalk = QStringLiteral("[0:01] You: We went through every open question about the launch today.\n");
  const QString shortTalk = QStringLiteral("[0:01] You: Hi there.\n");
  const auto regenerate = [](MeetingNote, std::optional<NoteStyle>) -> QCoro::Task<std::optional<RegeneratedNotes>> {
    co_return std::nullopt;
  };
  struct Case {
    QString transcript;
    bool brain;
    bool canRegenerate;
    QString headline;
    QString subline;
    QString missingReason;  // why no model is set up, as the library's banner says it
  };
  const QString locked = keyringFailureMessage(SecretStatus::Locked);
  const Case cases[] = {
      {shortTalk, true, true, QStringLiteral("Too short to summarize"), QStringLiteral("The transcript is saved under the Transcript tab.")},
      {longTalk, true, false, QStringLiteral("No summary"), QStringLiteral("The transcript is still saved under the Transcript tab.")},
      // A note saved before any model was chosen was never tried: nothing is said to have failed.
      {longTalk, true, true, QStringLiteral("No summary"), QStringLiteral("The transcript is saved. Write the summary with your model now.")},
      {longTalk, false, false, QStringLiteral("No summary"), QStringLiteral("No model is set up. Pick a model in Settings.")},
      // Without a model, trying again cannot help: the note says why instead.
      {longTalk, false, true, QStringLiteral("No summary"), QStringLiteral("No model is set up. Pick a model in Settings.")},
      {longTalk, false, true, QStringLiteral("No summary"), locked, locked},
  };
  for (const Case& c : cases) {
    MeetingDetailView view(noteWith(c.transcript), 0);
    view.setBrainConfigured(c.brain, c.missingReason);
    if (c.canRegenerate) view.setRegenerateNotes(regenerate);
    EXPECT_EQ(view.emptyNotesHeadline(), c.headline);
    EXPECT_TRUE(view.findChild<QWidget*>() && view.bodyText() == c.headline);
    EXPECT_EQ(view.editor(), nullptr);
    EXPECT_FALSE(view.rewriteControl()->isVisibleTo(&view));  // empty notes are not rewritten
    bool found = false;
    for (QLabel* label : view.findChildren<QLabel*>()) found = found || label->text().contains(c.subline);
    EXPECT_TRUE(found) << c.subline.toStdString();
    if (!c.brain) {
      view.resize(760, 480);
      saveDetailScreenshot(&view, QStringLiteral("detail-empty-notes"));
    }
  }
}

TEST_F(MeetingDetailViewTest, APhoneNoteAsksForThePermissionToWriteItHere) {
  UserDefaults defaults(test::makeTempFolder() + QStringLiteral("/defaults.json"));
  UserDefaults::overrideStandard(&defaults);
  defaults.set(QString::fromUtf8(kBrainProviderKey), QStringLiteral("local"));
  file = vault.add(QStringLiteral("2026/03/2026-03-02-1100-phone.md"),
                   QStringLiteral("---\ntitle: \"Walk\"\nphoneNote: \"A1B2\"\nnoteBy: mac\n---\n\n# Walk\n\n## Transcript\n\n"
                                  "[0:01] You: We went through every open question about the launch today.\n"));
  const auto regenerate = [](MeetingNote, std::optional<NoteStyle>) -> QCoro::Task<std::optional<RegeneratedNotes>> {
    co_return std::nullopt;
  };
  const auto sublineOf = [](const MeetingDetailView& view) {
    QString text;
    for (QLabel* label : view.findChildren<QLabel*>()) text += label->text() + u'|';
    return text;
  };
  {
    MeetingDetailView view(*VaultStore::readNote(file), 0);
    view.setRegenerateNotes(regenerate);
    QString opened;
    view.setOnOpenSettings([&](const QString& tab) { opened = tab; });
    EXPECT_EQ(view.emptyNotesHeadline(), QStringLiteral("No summary"));
    EXPECT_TRUE(sublineOf(view).contains(QStringLiteral("Turn on notes for iPhone recordings in Settings \u203a iPhone.")));
    auto* empty = view.findChild<EmptyState*>();
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(empty->primaryButton(), nullptr);
    empty->primaryButton()->click();
    EXPECT_EQ(opened, QStringLiteral("devices"));
    view.resize(760, 480);
    saveDetailScreenshot(&view, QStringLiteral("detail-phone-note-permission"));
  }
  // Once this computer may write phone notes with the model in use, the
  // note offers to try again like any other.
  defaults.set(QString::fromLatin1(kIPhoneNotesGrantedForKey), QStringLiteral("local"));
  MeetingDetailView view(*VaultStore::readNote(file), 0);
  view.setRegenerateNotes(regenerate);
  EXPECT_TRUE(sublineOf(view).contains(QStringLiteral("Write the summary with your model now.")));
  UserDefaults::overrideStandard(nullptr);
}

TEST_F(MeetingDetailViewTest, RegenerationFlushesTypingThenShowsTheNewNotes) {
  ScopedVirtualClock clock;
  const MeetingNote note = addNote(kNotes, QStringLiteral("style: minutes"));
  MeetingDetailView view(note, 0);
  int edited = 0;
  view.setOnEdited([&] { ++edited; });
  std::optional<NoteStyle> asked;
  QString fileAtRewrite;
  const QString path = file;
  view.setRegenerateNotes([&, path](MeetingNote, std::optional<NoteStyle> style) -> QCoro::Task<std::optional<RegeneratedNotes>> {
    asked = style;
    fileAtRewrite = QString::fromUtf8(VaultStore::readText(path).value_or(QString()).toUtf8());
    VaultStore::saveNotesBody(path, QStringLiteral("## Brief\n\n- Rewritten"));
    co_return RegeneratedNotes{QStringLiteral("## Brief\n\n- Rewritten"), std::nullopt};
  });
  ASSERT_TRUE(view.rewriteControl()->isVisibleTo(&view));
  EXPECT_TRUE(view.rewriteControl()->text().contains(QStringLiteral("Minutes")));
  view.editor()->textView()->moveCursor(QTextCursor::End);
  QTest::keyClicks(view.editor()->textView(), QStringLiteral("!"));
  view.regenerate(NoteStyle::Brief);
  waitUntil([&] { return !view.isRegenerating() && VaultWrites::idle(); });
  EXPECT_EQ(asked, NoteStyle::Brief);
  EXPECT_EQ(view.notesText(), QStringLiteral("## Brief\n\n- Rewritten"));
  EXPECT_EQ(view.editor()->textView()->toPlainText(), QStringLiteral("Brief\n\nRewritten"));
  EXPECT_GE(edited, 1);
}

TEST_F(MeetingDetailViewTest, ARewriteShowsTheTitleAndSummaryItLeftInTheFile) {
  ScopedVirtualClock clock;
  const MeetingNote note = addNote(kNotes, QStringLiteral("style: minutes"));
  MeetingDetailView view(note, 0);
  const QString path = file;
  view.setRegenerateNotes([path](MeetingNote, std::optional<NoteStyle>) -> QCoro::Task<std::optional<RegeneratedNotes>> {
    VaultStore::saveNotesBody(path, QStringLiteral("## Brief\n\n- Rewritten"));
    VaultStore::editNote(path, QStringLiteral("Rewritten title"), QStringLiteral("Rewritten summary"));
    co_return RegeneratedNotes{QStringLiteral("## Brief\n\n- Rewritten"), std::nullopt};
  });
  view.regenerate(NoteStyle::Brief);
  waitUntil([&] { return !view.isRegenerating() && VaultWrites::idle(); });
  QStringList shown;
  for (const QLabel* label : view.findChildren<QLabel*>())
    if (label->isVisibleTo(&view)) shown << label->text();
  EXPECT_TRUE(shown.contains(QStringLiteral("Rewritten title"))) << shown.join(u'|').toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("Rewritten summary"))) << shown.join(u'|').toStdString();
}

// A recording's screen folder with `count` kept frames, each a plain coloured picture.
ScreenFrameSet keptFrames(const QString& session, int count) {
  test::ScreenSessionFixture fixture = test::makeScreenSession(session);
  const QList<QColor> colors{QColor(50, 100, 170), QColor(170, 90, 50), QColor(60, 140, 90)};
  QList<ScreenFrame> frames;
  for (int i = 0; i < count; ++i)
    frames << fixture.addFrame(QStringLiteral("f%1.png").arg(i), 42.0 + 60 * i, QStringLiteral("Screen"),
                               QStringLiteral("Launch plan %1 · Dates · Owners").arg(i + 1), colors[i % colors.size()]);
  fixture.writeIndex(frames);
  return *loadScreenFrames(QStringLiteral("/rec/") + session + QStringLiteral(".m4a"), fixture.root);
}

TEST_F(MeetingDetailViewTest, TheScreenTabExistsOnlyWithKeptFrames) {
  const MeetingNote note = addNote(kNotes);
  {
    // No frames: two segments, and the remembered screen tab shows the transcript.
    MeetingDetailView view(note, 2);
    view.resize(760, 640);
    view.show();
    ASSERT_TRUE(view.tabBar());
    EXPECT_EQ(view.tabBar()->labels(), (QStringList{QStringLiteral("Notes"), QStringLiteral("Transcript")}));
    EXPECT_EQ(view.tabBar()->selection(), 1);
    EXPECT_EQ(view.tab(), 2);
    EXPECT_FALSE(view.screenList());
    EXPECT_TRUE(view.player()->isVisible());
    EXPECT_TRUE(view.bodyText().contains(QStringLiteral("Speaker 1: Indeed."))) << view.bodyText().toStdString();
  }

  MeetingDetailView view(note, 0, keptFrames(QStringLiteral("launch-sync"), 3));
  view.resize(760, 640);
  view.show();
  QApplication::processEvents();
  EXPECT_EQ(view.tabBar()->labels(),
            (QStringList{QStringLiteral("Notes"), QStringLiteral("Transcript"), QStringLiteral("Screen")}));
  ASSERT_TRUE(view.editor());
  EXPECT_EQ(view.editor()->bottomInset(), 96);
  ASSERT_TRUE(view.screenList());
  EXPECT_FALSE(view.screenList()->isVisible());

  // Choosing "Screen" on the tab bar shows the frames and tells the host.
  QSignalSpy tabs(&view, &MeetingDetailView::tabChanged);
  QTest::mouseClick(view.tabBar(), Qt::LeftButton, {}, view.tabBar()->segmentRect(2).center().toPoint());
  EXPECT_EQ(view.tab(), 2);
  ASSERT_EQ(tabs.size(), 1);
  EXPECT_EQ(tabs.first().first().toInt(), 2);
  ScreenFramesList* list = view.screenList();
  EXPECT_TRUE(list->isVisible());
  EXPECT_FALSE(view.player()->isVisible());
  ASSERT_EQ(list->rows().size(), 3);
  EXPECT_EQ(list->rows()[1]->headerText(), QStringLiteral("1:42 \u00B7 Screen"));
  EXPECT_TRUE(view.bodyText().contains(QStringLiteral("Launch plan 2 · Dates · Owners")));
  // Three rows fit: nothing to scroll, so no scroll bar.
  QApplication::processEvents();
  EXPECT_FALSE(list->scrollArea()->verticalScrollBar()->isVisible()) << list->scrollArea()->verticalScrollBar()->maximum();
  QTest::qWait(400);  // the tab bar's chip settles on "Screen"
  saveDetailScreenshot(&view, QStringLiteral("detail-screen-list"));

  QTest::mouseClick(list->rows()[1], Qt::LeftButton, {}, QPoint(150, 20));
  ASSERT_TRUE(list->viewer());
  EXPECT_EQ(list->viewer()->positionText(), QStringLiteral("2 of 3 \u00B7 1:42 \u00B7 Screen"));
  saveDetailScreenshot(&view, QStringLiteral("detail-screen-viewer"));

  // Another tab and back: the transcript, then the frames again.
  view.setTab(1);
  EXPECT_TRUE(view.player()->isVisible());
  EXPECT_FALSE(list->isVisible());
  view.setTab(2);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(view.tabBar()->selection(), 2);

  Theme::setAppearanceName(&view, QStringLiteral("dark"));
  QPalette dark = view.palette();
  dark.setColor(QPalette::Window, QColor(30, 30, 33));
  dark.setColor(QPalette::WindowText, QColor(236, 236, 238));
  dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 156));
  view.setPalette(dark);
  view.setAutoFillBackground(true);
  list->closeViewer();
  QApplication::processEvents();
  saveDetailScreenshot(&view, QStringLiteral("detail-screen-list-dark"));
}

TEST(TranscriptPlayerTest, TheTurnHeardIsTheLastStartingByTheTime) {
  QList<AttributedLine> lines;
  for (const double start : {0.0, 5.0, 12.3, 12.3, 20.0}) lines.append(AttributedLine{QStringLiteral("A"), QStringLiteral("t"), start, start + 1});
  struct Case {
    double time;
    bool loaded;
    bool playing;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {0, true, false, std::nullopt},  // before the first play
      {0, true, true, 0},
      {12.25, true, false, 3},         // 50 ms early still counts; equal starts: the later turn
      {12.24, true, false, 1},
      {30, true, true, 4},
      {30, false, true, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(currentLineIndex(lines, c.time, c.loaded, c.playing), c.expected) << c.time;
}

TEST(TranscriptPlayerTest, ScrubberStepsAndClampsWithinItsBounds) {
  Scrubber scrubber;
  scrubber.resize(214, Scrubber::kHandleGrown);
  scrubber.setBounds(0, 600);
  EXPECT_EQ(scrubber.step(), 30);
  scrubber.setValue(590);
  QTest::keyClick(&scrubber, Qt::Key_Right);
  EXPECT_EQ(scrubber.value(), 600);
  scrubber.setBounds(0, 12);
  EXPECT_EQ(scrubber.step(), 1);
  QTest::mouseClick(&scrubber, Qt::LeftButton, {}, QPoint(7 + 100, 7));
  EXPECT_NEAR(scrubber.value(), 6, 0.01);
}

TEST_F(MeetingDetailViewTest, ThePlayerSeeksToATurnAndFollowsARealRecording) {
  // Four seconds of tone, encoded to AAC like a finished meeting.
  std::vector<float> samples(16000 * 4);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * float(std::sin(2 * M_PI * 440 * double(i) / 16000));
  const auto audio = encodeRecording(samples, QStringLiteral("player-test"));
  ASSERT_TRUE(audio.has_value());
  const MeetingNote note = addNote(kNotes, QStringLiteral("audio: ") + *audio);
  QString text = vault.read(file);
  text.replace(QStringLiteral("[0:05] Speaker 1: Indeed."), QStringLiteral("[0:02] Speaker 1: Indeed."));
  QFile out(file);
  out.open(QIODevice::WriteOnly);
  out.write(text.toUtf8());
  out.close();
  MeetingDetailView view(*VaultStore::readNote(file), 1);
  view.resize(760, 560);
  view.show();
  TranscriptPlayerView* player = view.player();
  ASSERT_NE(player->playerBar(), nullptr);
  waitUntil([&] { return player->playback().duration() > 3.5; });
  EXPECT_NEAR(player->playback().duration(), 4.0, 0.2);
  EXPECT_EQ(player->currentLineIndex(), std::nullopt);

  player->playFrom(1);
  EXPECT_TRUE(player->playback().isPlaying());
  // A seek into compressed audio may land a few milliseconds early; the line
  // counts as current from 50 ms before its start.
  waitUntil([&] { return player->playback().currentTime() >= 1.95; });
  EXPECT_GE(player->playback().currentTime(), 1.95);
  EXPECT_EQ(player->currentLineIndex(), 1);
  waitUntil([&] { return player->playback().currentTime() > 2.6; });
  EXPECT_GT(player->playback().currentTime(), 2.6);  // it follows the playing position
  EXPECT_TRUE(player->timeText().endsWith(QStringLiteral(" / ") + formatTimeCode(player->playback().duration())))
      << player->timeText().toStdString();
  saveDetailScreenshot(&view, QStringLiteral("detail-transcript-player"));
  player->playback().pause();
}

// However far the list is scrolled, no turn shows under the player bar:
// the list ends above it.
TEST_F(MeetingDetailViewTest, NoTurnIsEverUnderThePlayerBar) {
  std::vector<float> samples(16000 * 2, 0.0f);
  const auto audio = encodeRecording(samples, QStringLiteral("player-bar"));
  ASSERT_TRUE(audio.has_value());
  QList<AttributedLine> lines;
  for (int i = 0; i < 30; ++i)
    lines.append(AttributedLine{QStringLiteral("Speaker %1").arg(i % 3 + 1),
                                QStringLiteral("Turn %1: the second topic, and what came of it.").arg(i), i * 0.05,
                                i * 0.05 + 0.05});
  TranscriptPlayerView player(lines, *audio, {});
  player.resize(520, 420);
  player.show();
  QApplication::processEvents();
  ASSERT_NE(player.playerBar(), nullptr);
  auto* scroll = player.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the list fits: nothing scrolls under the bar";
  const QRect viewport(scroll->viewport()->mapTo(&player, QPoint(0, 0)), scroll->viewport()->size());
  for (int value = 0; value <= bar->maximum() + 20; value += 20) {
    bar->setValue(std::min(value, bar->maximum()));
    QApplication::processEvents();
    for (int i = 0; i < player.rowCount(); ++i) {
      const QRect row(player.row(i)->mapTo(&player, QPoint(0, 0)), player.row(i)->size());
      EXPECT_FALSE((row & viewport).intersects(player.playerBar()->geometry()))
          << "turn " << i << " shows under the bar at scroll " << bar->value();
    }
  }
  bar->setValue(bar->maximum() / 2);
  QApplication::processEvents();
  saveDetailScreenshot(&player, QStringLiteral("transcript-player-bar-below-the-list"));
}

// The turn being heard stays in sight above the floating bar, down the list
// and back up, whether it got there by playing or by a seek.
TEST_F(MeetingDetailViewTest, ThePlayerKeepsTheTurnItPlaysInSightAboveItsBar) {
  std::vector<float> samples(16000 * 4);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * float(std::sin(2 * M_PI * 440 * double(i) / 16000));
  const auto audio = encodeRecording(samples, QStringLiteral("player-follow"));
  ASSERT_TRUE(audio.has_value());
  QList<AttributedLine> lines;
  for (int i = 0; i < 36; ++i)
    lines.append(AttributedLine{QStringLiteral("Speaker %1").arg(i % 2 + 1),
                                QStringLiteral("Turn %1 of the weekly sync, said in one breath.").arg(i), i * 0.1, i * 0.1 + 0.1});
  TranscriptPlayerView player(lines, *audio, {});
  player.resize(520, 420);
  player.show();
  waitUntil([&] { return player.playback().duration() > 3.5; });
  ASSERT_GT(player.playback().duration(), 3.5);
  const auto inSight = [&](int index) {
    const QRect row(player.row(index)->mapTo(&player, QPoint(0, 0)), player.row(index)->size());
    return player.readableArea().contains(row);
  };
  // The first turn hidden at the start lies under the bar or below it.
  int hidden = 0;
  while (hidden < player.rowCount() && inSight(hidden)) ++hidden;
  ASSERT_LT(hidden + 2, player.rowCount()) << "the list fits: nothing to follow";

  player.playFrom(hidden);
  waitUntil([&] { return player.currentLineIndex() > hidden; });
  ASSERT_GT(player.currentLineIndex(), hidden);
  const int heard = *player.currentLineIndex();
  EXPECT_TRUE(inSight(heard)) << "turn " << heard << " is out of sight while it plays";
  saveDetailScreenshot(&player, QStringLiteral("transcript-player-follows"));
  player.playback().pause();

  struct Case {
    const char* what;
    int turn;
  };
  const Case cases[] = {{"a seek to the last turn", 35}, {"a seek back to the first turn", 0}, {"one in the middle", 17}};
  for (const Case& c : cases) {
    player.playback().seek(lines[c.turn].start + 0.02);
    QApplication::processEvents();
    ASSERT_EQ(player.currentLineIndex(), c.turn) << c.what;
    EXPECT_TRUE(inSight(c.turn)) << c.what;
  }
}

}  // namespace
}  // namespace brevio
