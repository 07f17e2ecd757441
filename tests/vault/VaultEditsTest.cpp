#include "VaultFixture.h"

#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "recording/RecordingName.h"
#include "recording/RecordingStore.h"
#include "support/TestSupport.h"
#include "vault/VaultGit.h"
#include "vault/VaultStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::noteText;
using test::VaultFixture;

QString gitOut(const QString& folder, const QStringList& arguments) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start(QStringLiteral("/usr/bin/git"), arguments);
  process.waitForFinished(30000);
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A vault set as the current one, with a repository that already holds its
// notes, so each test sees only the commits of the edit it makes.
class VaultEdits : public ::testing::Test {
 protected:
  VaultEdits() : defaults(test::makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/defaults.json")) {
    UserDefaults::overrideStandard(&defaults);
    defaults.set(QStringLiteral("vaultPath"), vault.root());
    VaultGit::resetForTesting();
  }
  ~VaultEdits() override {
    VaultGit::queue().drain();  // no commit of this test runs into the next one
    VaultStore::setSpeakerRenamer({});
    VaultStore::setAttachmentsFolderLocator({});
    UserDefaults::overrideStandard(nullptr);
  }

  QString note(const QString& relative, const QString& text) { return vault.write(relative, text); }
  void commitAll() {
    VaultGit::commit({QStringLiteral("meetings"), QStringLiteral("attachments")}, QStringLiteral("Set-up"), vault.root());
    VaultGit::queue().drain();
  }
  // The subject and the paths of the newest commit.
  QStringList lastCommit() {
    VaultGit::queue().drain();
    const QString subject = gitOut(vault.root(), {"log", "-1", "--format=%s"});
    return QStringList{subject} +
           gitOut(vault.root(), {"show", "--name-only", "--format=", "HEAD"}).split(u'\n', Qt::SkipEmptyParts);
  }
  QString textOf(const QString& relative) { return QString::fromUtf8(vault.read(relative)); }

  VaultFixture vault;
  UserDefaults defaults;
};

TEST(SettingFrontmatter, SetsOneKeyAndLeavesTheRestAlone) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"---\ntitle: A\n---\nbody", "---\ntitle: A\nstyle: brief\n---\nbody"},
      {"---\nstyle: x\nstyle: y\n---\n", "---\nstyle: brief\nstyle: y\n---\n"},
      {"---\nstyles: x\n---\n", "---\nstyles: x\nstyle: brief\n---\n"},
      {"----\n---\n", "----\nstyle: brief\n---\n"},
      {"# No front matter\n", "# No front matter\n"},
      {"---\ntitle: never closed\n", "---\ntitle: never closed\n"},
      {"---", "---"},
      {"---\n---\n---\nstyle: body\n", "---\nstyle: brief\n---\n---\nstyle: body\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VaultStore::settingFrontmatter("style", "brief", QString::fromUtf8(c.text)), QString::fromUtf8(c.expected))
        << c.text;
  }
}

TEST(SettingFrontmatter, RefusesValuesWithLineBreaks) {
  const QString text = noteText({QStringLiteral("title: A")});
  LogCapture log;
  EXPECT_EQ(VaultStore::settingFrontmatter("title", "A\nsummary: injected", text), text);
  EXPECT_EQ(VaultStore::settingFrontmatter("title", "A\rB", text), text);
  EXPECT_TRUE(log.contains("refusing to write a front matter value with a line break"));
}

TEST(QuotedValue, ReadsBackExactly) {
  for (const char* value : {"plain", "Say \"hi\"", "C:\\temp\\", "back\\\"slash", "'single'", "\"", "\\"}) {
    const QString written = VaultStore::quotedValue(QString::fromUtf8(value));
    const QString text = noteText({QStringLiteral("title: ") + written, QStringLiteral("summary: ") + written,
                                   QStringLiteral("other: ") + written});
    const auto front = VaultStore::parseFrontmatter(text, {});
    EXPECT_EQ(front.title, QString::fromUtf8(value)) << value;
    EXPECT_EQ(front.summary, QString::fromUtf8(value)) << value;
    EXPECT_EQ(VaultStore::frontmatterValue("other", text), QString::fromUtf8(value)) << value;
  }
}

TEST_F(VaultEdits, EditNoteRewritesTitleSummaryAndTheFirstHeading) {
  note("meetings/a.md", "---\ntitle: Old\ndate: 2026-03-02\n---\n# Old\n\n## Summary\n# Second\n");
  commitAll();
  ASSERT_TRUE(VaultStore::editNote(vault.path("meetings/a.md"), "New \"big\" C:\\x", "Line one\nline two"));
  EXPECT_EQ(textOf("meetings/a.md"), "---\ntitle: \"New 'big' C:\\\\x\"\ndate: 2026-03-02\nsummary: \"Line one line "
                                     "two\"\n---\n# New 'big' C:\\x\n\n## Summary\n# Second\n");
  EXPECT_EQ(lastCommit(), (QStringList{"Edit meeting note", "meetings/a.md"}));
  EXPECT_EQ(permissionBits(vault.path("meetings/a.md")), 0600);
  EXPECT_EQ(VaultStore::readNote(vault.path("meetings/a.md"))->title, "New 'big' C:\\x");

  note("meetings/bare.md", "Just text\n");
  ASSERT_TRUE(VaultStore::editNote(vault.path("meetings/bare.md"), "T", "S"));
  EXPECT_EQ(textOf("meetings/bare.md"), "---\ntitle: \"T\"\nsummary: \"S\"\n---\nJust text\n");
  EXPECT_FALSE(VaultStore::editNote(vault.path("meetings/missing.md"), "T", "S"));
}

TEST_F(VaultEdits, EditNoteRefusesFrontMatterThatNeverCloses) {
  const QByteArray open = "---\ntitle: Old\nsummary: Old summary\n# Old\n\nbody\n";
  vault.write("meetings/open.md", open);
  commitAll();
  const QStringList before = lastCommit();
  LogCapture log;
  EXPECT_FALSE(VaultStore::editNote(vault.path("meetings/open.md"), "New", "S"));
  EXPECT_EQ(vault.read("meetings/open.md"), open);
  EXPECT_EQ(lastCommit(), before);
  EXPECT_TRUE(log.contains("note not edited: its front matter has no closing \"---\" line"));
}

QByteArray inEncoding(QStringConverter::Encoding encoding, const QString& text) {
  QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
  return encoder.encode(text);
}

TEST_F(VaultEdits, EditNoteKeepsTheEncodingAndLineEndsOfTheFile) {
  struct Case {
    const char* name;
    QByteArray before;
    QString title;
    QByteArray after;
  };
  const QString lf = QStringLiteral("---\ntitle: Old\n---\n# Old\nMen\u00fc \u20ac\n");
  const QString edited = QStringLiteral("---\ntitle: \"Caf\u00e9 \u201cneu\u201d\"\nsummary: \"S\"\n---\n# Caf\u00e9 \u201cneu\u201d\nMen\u00fc \u20ac\n");
  const QString editedCrlf = QString(edited).replace(u'\n', QStringLiteral("\r\n"));
  const QList<Case> cases = {
      {"crlf", QString(lf).replace(u'\n', QStringLiteral("\r\n")).toUtf8(), QStringLiteral("Caf\u00e9 \u201cneu\u201d"),
       editedCrlf.toUtf8()},
      {"cr", QString(lf).replace(u'\n', u'\r').toUtf8(), QStringLiteral("Caf\u00e9 \u201cneu\u201d"),
       QString(edited).replace(u'\n', u'\r').toUtf8()},
      {"utf8-mark", "\xEF\xBB\xBF" + lf.toUtf8(), QStringLiteral("Caf\u00e9 \u201cneu\u201d"), "\xEF\xBB\xBF" + edited.toUtf8()},
      {"latin1", "---\ntitle: Old\n---\n# Old\nMen\xfc \x80\n", QStringLiteral("Caf\u00e9 \u201cneu\u201d"),
       "---\ntitle: \"Caf\xe9 \x93neu\x94\"\nsummary: \"S\"\n---\n# Caf\xe9 \x93neu\x94\nMen\xfc \x80\n"},
      {"utf16le", inEncoding(QStringConverter::Utf16LE, QString(lf).replace(u'\n', QStringLiteral("\r\n"))),
       QStringLiteral("Caf\u00e9 \u201cneu\u201d"), inEncoding(QStringConverter::Utf16LE, editedCrlf)},
      {"utf16be", inEncoding(QStringConverter::Utf16BE, lf), QStringLiteral("Caf\u00e9 \u201cneu\u201d"),
       inEncoding(QStringConverter::Utf16BE, edited)},
  };
  for (const Case& c : cases) {
    const QString relative = QStringLiteral("meetings/%1.md").arg(QLatin1String(c.name));
    vault.write(relative, c.before);
    ASSERT_TRUE(VaultStore::editNote(vault.path(relative), c.title, "S")) << c.name;
    EXPECT_EQ(vault.read(relative), c.after) << c.name;
  }

  // What the file's encoding cannot hold, or lines that end in two ways, are
  // refused with the reason, and the file is left as it was.
  const QByteArray latin = "---\ntitle: Old\n---\nMen\xfc\n";
  const QByteArray mixed = "---\r\ntitle: Old\n---\nbody\r\n";
  vault.write("meetings/latin.md", latin);
  vault.write("meetings/mixed.md", mixed);
  LogCapture log;
  EXPECT_FALSE(VaultStore::editNote(vault.path("meetings/latin.md"), QStringLiteral("\u65e5\u672c"), "S"));
  EXPECT_TRUE(log.contains(QStringLiteral("It is saved as Windows-1252 (Latin-1), which has no way to write \u201c\u65e5\u201d.")));
  EXPECT_FALSE(VaultStore::editNote(vault.path("meetings/mixed.md"), "New", "S"));
  EXPECT_TRUE(log.contains("Its lines end in more than one way"));
  EXPECT_EQ(vault.read("meetings/latin.md"), latin);
  EXPECT_EQ(vault.read("meetings/mixed.md"), mixed);
}

TEST_F(VaultEdits, ARenameWithoutItsHookNamesTheMissingHook) {
  note("meetings/a.md", "---\ntitle: A\n---\n# A\n\n## Transcript\n[0:01] Speaker 1: hi\n");
  VaultStore::setSpeakerRenamer({});
  LogCapture log;
  EXPECT_FALSE(VaultStore::renameSpeaker(vault.path("meetings/a.md"), "Speaker 1", "Ana"));
  EXPECT_TRUE(log.contains("hook VaultStore::setSpeakerRenamer was used but never set"));
  EXPECT_TRUE(textOf("meetings/a.md").contains("Speaker 1: hi"));
}

TEST_F(VaultEdits, EditsNeverWriteThroughALinkedNote) {
  VaultFixture outside;
  const QByteArray original = "---\ntitle: Theirs\nphoneNote: true\n---\n# Theirs\n";
  const QString target = outside.write("theirs.md", original);
  QDir().mkpath(vault.path("meetings"));
  ASSERT_TRUE(QFile::link(target, vault.path("meetings/linked.md")));
  LogCapture log;
  EXPECT_FALSE(VaultStore::editNote(vault.path("meetings/linked.md"), "Mine", "S"));
  EXPECT_FALSE(VaultStore::saveNotesBody(vault.path("meetings/linked.md"), "## Summary\nx\n"));
  EXPECT_FALSE(VaultStore::setNoteStyle(NoteStyle::Brief, vault.path("meetings/linked.md")));
  EXPECT_FALSE(VaultStore::markPhoneNoteDone(vault.path("meetings/linked.md")));
  EXPECT_TRUE(VaultStore::stampSyncIds({{vault.path("meetings/linked.md"), "id-1", true}}, vault.root()).isEmpty());
  EXPECT_EQ(outside.read("theirs.md"), original);
  EXPECT_TRUE(QFileInfo(vault.path("meetings/linked.md")).isSymLink());
  EXPECT_TRUE(log.contains("“meetings/linked.md” in " + vault.root() + " is a link"));
}

TEST_F(VaultEdits, SaveNotesBodyKeepsFrontMatterTitleAndTranscript) {
  note("meetings/a.md", "---\ntitle: A\n---\n# A\n\n## Summary\nOld.\n\n## Transcript\n[0:01] You: hi");
  commitAll();
  ASSERT_TRUE(VaultStore::saveNotesBody(vault.path("meetings/a.md"), "\n## Summary\nNew.\n\n"));
  EXPECT_EQ(textOf("meetings/a.md"), "---\ntitle: A\n---\n# A\n\n## Summary\nNew.\n\n## Transcript\n[0:01] You: hi\n");
  EXPECT_EQ(lastCommit(), (QStringList{"Edit meeting notes", "meetings/a.md"}));
  EXPECT_EQ(permissionBits(vault.path("meetings/a.md")), 0600);
  EXPECT_FALSE(VaultStore::saveNotesBody(vault.path("meetings/missing.md"), "x"));
  EXPECT_FALSE(QFile::exists(vault.path("meetings/missing.md")));
}

TEST_F(VaultEdits, NoteStyleWritesOnlyWhenItChanges) {
  note("meetings/a.md", "---\ntitle: A\n---\n");
  note("meetings/open.md", "---\ntitle: never closed\n");
  commitAll();
  ASSERT_TRUE(VaultStore::setNoteStyle(NoteStyle::Client, vault.path("meetings/a.md")));
  EXPECT_EQ(textOf("meetings/a.md"), "---\ntitle: A\nstyle: client\n---\n");
  EXPECT_EQ(lastCommit(), (QStringList{"Note style: Client call", "meetings/a.md"}));
  EXPECT_TRUE(VaultStore::setNoteStyle(NoteStyle::Client, vault.path("meetings/a.md")));
  EXPECT_TRUE(VaultStore::setNoteStyle(NoteStyle::Brief, vault.path("meetings/open.md")));
  EXPECT_EQ(lastCommit().first(), "Note style: Client call");
}

TEST_F(VaultEdits, RenameSpeakerCommitsTheCleanedName) {
  note("meetings/a.md", "---\n---\n## Transcript\n[0:01] Speaker 2: hi\n");
  commitAll();
  EXPECT_FALSE(VaultStore::renameSpeaker(vault.path("meetings/a.md"), "Speaker 2", "Ana"));  // no renamer yet
  VaultStore::setSpeakerRenamer([](const QString& text, const QString& from, const QString& to) {
    QString renamed = text;
    return renamed.replace(from, VaultStore::cleanedSpeakerName(to));
  });
  const QString longName = QStringLiteral("Ana: [PM] ") + QString(50, u'x');
  ASSERT_TRUE(VaultStore::renameSpeaker(vault.path("meetings/a.md"), "Speaker 2", longName));
  const QString cleaned = QStringLiteral("Ana PM ") + QString(33, u'x');
  EXPECT_EQ(lastCommit(), (QStringList{QStringLiteral("Rename speaker: Speaker 2 → ") + cleaned, "meetings/a.md"}));
  // nothing to change: true, no new commit
  EXPECT_TRUE(VaultStore::renameSpeaker(vault.path("meetings/a.md"), "Nobody", "Bo"));
  EXPECT_EQ(lastCommit().first(), QStringLiteral("Rename speaker: Speaker 2 → ") + cleaned);
}

TEST(CleanedSpeakerName, CleansLikeTheTranscriptNeeds) {
  EXPECT_EQ(VaultStore::cleanedSpeakerName("  Ana:\tSmith [PM] "), "Ana Smith PM");
  EXPECT_EQ(VaultStore::cleanedSpeakerName(QString(39, u'a') + "  b"), QString(39, u'a'));
  EXPECT_EQ(VaultStore::cleanedSpeakerName("\"\n"), "");
}

TEST_F(VaultEdits, DeleteNotesTakesRecordingsAndUnreferencedAttachments) {
  // The recording the app made for the meeting is named by its start.
  const QDateTime started = QDateTime::fromString("2026-03-02T10:15:30Z", Qt::ISODate);
  const QString own = recordingStamp(started) + ".m4a";
  const QString recording = recordingsFolder() + "/" + own;
  QFile(recording).open(QIODevice::WriteOnly);
  VaultFixture outside;
  const QString foreignAudio = outside.write("keep.m4a", QByteArray("x"));
  note("meetings/a.md", noteText({"date: 2026-03-02T10:15:30Z", "audio: " + own}));
  note("meetings/b.md", noteText({"audio: " + foreignAudio}));
  note("meetings/c.md", noteText({}, "![pic](../attachments/b%20c/x.png)"));
  note("attachments/a/x.png", QString("A"));
  note("attachments/b c/x.png", QString("B"));
  commitAll();
  VaultStore::setAttachmentsFolderLocator([](const QString& file, const QString& base) {
    return base + "/attachments/" + QFileInfo(file).completeBaseName();
  });

  VaultStore::deleteNotes({vault.path("meetings/a.md")});
  EXPECT_EQ(lastCommit(), (QStringList{"Delete meeting note", "attachments/a/x.png", "meetings/a.md"}));
  EXPECT_FALSE(QFile::exists(recording));
  EXPECT_FALSE(QFile::exists(vault.path("attachments/a")));

  // "b c" is still named by c.md (percent-encoded): it stays; audio elsewhere stays
  QFile::rename(vault.path("meetings/b.md"), vault.path("meetings/b c.md"));
  commitAll();
  VaultStore::deleteNotes({vault.path("meetings/b c.md"), vault.path("meetings/gone.md"), vault.path("meetings/c.md")});
  EXPECT_EQ(lastCommit().first(), "Delete 2 meeting notes");
  EXPECT_TRUE(QFile::exists(foreignAudio));
  // c.md went in the same call, so "b c" is referenced by nobody that stays
  EXPECT_FALSE(QFile::exists(vault.path("attachments/b c")));
}

TEST_F(VaultEdits, DeleteNotesKeepsRecordingsMadeForOtherNotes) {
  const QDateTime started = QDateTime::fromString("2026-03-02T10:15:30Z", Qt::ISODate);
  const QString others = recordingStamp(started) + ".m4a";
  const QString imported = recordingStamp(started) + "-import-1a2b3c4d.m4a";
  for (const QString& name : {others, imported, QString("plain.m4a")})
    QFile(recordingsFolder() + "/" + name).open(QIODevice::WriteOnly);
  // Each note names a recording of the folder that was not made for it: made
  // a second later, under no stamp at all, or by the path of another's.
  note("meetings/later.md", noteText({"date: 2026-03-02T10:15:31Z", "audio: " + others}));
  note("meetings/undated.md", noteText({"audio: " + others}));
  note("meetings/plain.md", noteText({"date: 2026-03-02T10:15:30Z", "audio: plain.m4a"}));
  note("meetings/import.md", noteText({"date: 2026-03-02T10:15:30Z", "audio: " + imported}));
  commitAll();
  VaultStore::deleteNotes({vault.path("meetings/later.md"), vault.path("meetings/undated.md"),
                           vault.path("meetings/plain.md")});
  EXPECT_EQ(lastCommit().first(), "Delete 3 meeting notes");
  EXPECT_TRUE(QFile::exists(recordingsFolder() + "/" + others));
  EXPECT_TRUE(QFile::exists(recordingsFolder() + "/plain.m4a"));
  // An import's own recording goes with it.
  VaultStore::deleteNotes({vault.path("meetings/import.md")});
  EXPECT_FALSE(QFile::exists(recordingsFolder() + "/" + imported));
  EXPECT_TRUE(QFile::exists(recordingsFolder() + "/" + others));
}

TEST_F(VaultEdits, DeleteNotesNeverFollowsAttachmentsOutOfTheVault) {
  VaultFixture outside;
  outside.write("a/precious.txt", QByteArray("keep"));
  note("meetings/a.md", noteText({}));
  QFile::link(outside.root(), vault.path("attachments"));
  commitAll();
  VaultStore::setAttachmentsFolderLocator(
      [](const QString& file, const QString& base) { return base + "/attachments/" + QFileInfo(file).completeBaseName(); });
  VaultStore::deleteNotes({vault.path("meetings/a.md")});
  EXPECT_TRUE(QFile::exists(outside.path("a/precious.txt")));
  EXPECT_EQ(lastCommit(), (QStringList{"Delete meeting note", "meetings/a.md"}));
}

TEST_F(VaultEdits, PhoneNotesInboxAndSyncIds) {
  note("meetings/phone.md", noteText({"phoneNote: abc"}));
  note("meetings/plain.md", noteText({"title: P"}));
  note("meetings/stamped.md", noteText({"syncId: old"}));
  note("meetings/bare.md", QString("no block"));
  commitAll();
  EXPECT_FALSE(VaultStore::markPhoneNoteDone(vault.path("meetings/plain.md")));
  ASSERT_TRUE(VaultStore::markPhoneNoteDone(vault.path("meetings/phone.md")));
  EXPECT_EQ(textOf("meetings/phone.md"), noteText({"phoneNote: abc", "notes: done"}));
  EXPECT_EQ(lastCommit(), (QStringList{"Note for iPhone meeting", "meetings/phone.md"}));

  LogCapture log;
  const QStringList stamped = VaultStore::stampSyncIds({{vault.path("meetings/plain.md"), "id-1", false},
                                                        {vault.path("meetings/stamped.md"), "id-2", false},
                                                        {vault.path("meetings/bare.md"), "id-3", true},
                                                        {vault.path("meetings/missing.md"), "id-4", true}},
                                                       vault.root());
  EXPECT_EQ(stamped, QStringList{vault.path("meetings/plain.md")});
  EXPECT_EQ(lastCommit(), (QStringList{"Add sync id", "meetings/plain.md"}));
  EXPECT_TRUE(log.contains("cannot stamp syncId, no frontmatter: <private>"));
  EXPECT_TRUE(log.contains("cannot stamp syncId, unreadable note: <private>"));
  VaultStore::stampSyncIds({{vault.path("meetings/plain.md"), "id-5", true}, {vault.path("meetings/stamped.md"), "id-6", true}},
                           vault.root());
  EXPECT_EQ(lastCommit(), (QStringList{"Add sync ids to 2 notes", "meetings/plain.md", "meetings/stamped.md"}));
  EXPECT_EQ(VaultStore::frontmatterValue("syncId", textOf("meetings/stamped.md")), "id-6");

  const auto first = VaultStore::fileInboxNote("hello", "", vault.root(), "inbox");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, vault.path("inbox/capture.md"));
  EXPECT_EQ(lastCommit(), (QStringList{"Capture from iPhone", "inbox/capture.md"}));
  note("inbox/capture-2.md", QString("taken"));
  EXPECT_EQ(VaultStore::fileInboxNote("again", "", vault.root(), "inbox"), vault.path("inbox/capture-3.md"));
  EXPECT_EQ(textOf("inbox/capture-3.md"), "again");
  EXPECT_EQ(VaultStore::fileInboxNote("x", "up", vault.root(), "../escape"), std::nullopt);
  EXPECT_EQ(VaultStore::fileInboxNote("x", "../../up", vault.root(), "inbox"), std::nullopt);
  EXPECT_FALSE(QFile::exists(vault.path("../up.md")));
}

TEST(CaptureSlug, MakesShortFileNames) {
  EXPECT_EQ(VaultStore::captureSlug("\n\nCall2 Dana — budget!\nsecond"), "call2-dana-budget");
  EXPECT_EQ(VaultStore::captureSlug("?!… —"), "capture");
  EXPECT_EQ(VaultStore::captureSlug(""), "");
  EXPECT_EQ(VaultStore::captureSlug(QString(100, u'a')), QString(48, u'a'));
  EXPECT_EQ(VaultStore::captureSlug("Ünïcödé Straße"), "ünïcödé-straße");
}

}  // namespace
}  // namespace brevio
