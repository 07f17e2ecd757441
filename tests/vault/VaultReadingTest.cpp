#include "VaultFixture.h"

#include "platform/core/Log.h"
#include "recording/RecordingStore.h"
#include "vault/NoteDate.h"
#include "vault/VaultStore.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::noteText;
using test::VaultFixture;

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

QStringList titlesOf(const QList<MeetingNote>& notes) {
  QStringList titles;
  for (const auto& note : notes) titles.append(note.title);
  return titles;
}

TEST(NoteDate, ParsesTheInternetAndPlainDateForms) {
  struct Case {
    const char* text;
    std::optional<QDateTime> expected;
  };
  const Case cases[] = {
      {"2026-03-02T09:30:00Z", utc(2026, 3, 2, 9, 30)},
      {"2026-03-02T11:30:00+02:00", utc(2026, 3, 2, 9, 30)},
      {"2026-03-02T04:00:00-05:30", utc(2026, 3, 2, 9, 30)},
      {"  2026-03-02\t", utc(2026, 3, 2)},
      {"2026-03-02T09:30:00.250Z", std::nullopt},
      {"\"2026-03-02\"", std::nullopt},
      {"2026-02-30", std::nullopt},
      {"2026-03-02T25:00:00Z", std::nullopt},
      {"2026-03-02 09:30:00Z", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseNoteDate(QString::fromUtf8(c.text)), c.expected) << c.text;
  }
}

TEST(Frontmatter, ReadsEachKeyByItsOwnRule) {
  const QString text = noteText({
      QStringLiteral("title: \"Say \"hi\" to 'Bob'\""),
      QStringLiteral("summary: 'Quick sync'"),
      QStringLiteral("date: 2026-03-02T09:30:00Z"),
      QStringLiteral("tags: [work, \"client a\", #urgent]"),
      QStringLiteral("recovered: true"),
      QStringLiteral("attendees: [Ana, \"Smith, Bob\"]"),
  });
  const auto front = VaultStore::parseFrontmatter(text, QStringLiteral("fallback"));
  EXPECT_EQ(front.title, QStringLiteral("Say \"hi\" to 'Bob'"));
  EXPECT_EQ(front.summary, QStringLiteral("Quick sync"));
  EXPECT_EQ(front.date, utc(2026, 3, 2, 9, 30));
  EXPECT_EQ(front.tags, (QStringList{"work", "client a", "urgent"}));
  EXPECT_TRUE(front.recovered);
  EXPECT_EQ(front.attendees, (QStringList{"Ana", "Smith, Bob"}));
}

TEST(Frontmatter, FallsBackWhenTheBlockIsMissingOrOdd) {
  struct Case {
    QString text;
    QString title;
    QString summary;
    bool dated;
  };
  const Case cases[] = {
      // no front matter: a space after the fence, or a leading empty line
      {QStringLiteral("--- \ntitle: A\n---\n"), QStringLiteral("file"), {}, false},
      {QStringLiteral("\n---\ntitle: A\n---\n"), QStringLiteral("file"), {}, false},
      // unterminated: every line belongs to the block, body lines included
      {QStringLiteral("---\ntitle: A\n\n# A\nsummary: from the body\n"), QStringLiteral("A"),
       QStringLiteral("from the body"), false},
      // an empty title value gives an empty title, not the file name
      {QStringLiteral("---\ntitle:\n---\n"), QString(), {}, false},
      // duplicate keys: the last wins, so a later bad date erases a good one
      {QStringLiteral("---\ntitle: One\ntitle: Two\ndate: 2026-03-02\ndate: soon\n---\n"), QStringLiteral("Two"), {},
       false},
      // keys are case-sensitive and must start the line
      {QStringLiteral("---\nTitle: A\n  title: B\n---\n"), QStringLiteral("file"), {}, false},
  };
  for (const Case& c : cases) {
    const auto front = VaultStore::parseFrontmatter(c.text, QStringLiteral("file"));
    EXPECT_EQ(front.title, c.title) << c.text.toStdString();
    EXPECT_EQ(front.summary, c.summary) << c.text.toStdString();
    EXPECT_EQ(front.date.has_value(), c.dated) << c.text.toStdString();
  }
}

TEST(Frontmatter, RecoveredIsExactlyTrue) {
  for (const char* value : {"True", "yes", "1", "\"true\""}) {
    const auto front = VaultStore::parseFrontmatter(noteText({QStringLiteral("recovered: ") + value}), {});
    EXPECT_FALSE(front.recovered) << value;
  }
  EXPECT_TRUE(VaultStore::parseFrontmatter(noteText({QStringLiteral("recovered: \ttrue ")}), {}).recovered);
}

TEST(Frontmatter, TagsAndLists) {
  EXPECT_EQ(VaultStore::displayTags(u"meeting, Work"), QStringList{"Work"});
  EXPECT_EQ(VaultStore::displayTags(u"[a, a, MEETING]"), (QStringList{"a", "a"}));
  EXPECT_EQ(VaultStore::splitTags(u"[meeting, ' x ', , #]"), (QStringList{"meeting", "x"}));
  // an indented YAML list under "tags:" is not read
  EXPECT_TRUE(
      VaultStore::parseFrontmatter(noteText({QStringLiteral("tags:"), QStringLiteral("  - work")}), {}).tags.isEmpty());
  // an apostrophe opens a quote that never closes: the rest is one item
  EXPECT_EQ(VaultStore::splitList(u"O'Brien, Ana, Bo"), QStringList{"OBrien, Ana, Bo"});
  EXPECT_EQ(VaultStore::splitList(u"\"\", ,a"), QStringList{"a"});
}

TEST(Frontmatter, SingleValuesTakeTheFirstOccurrence) {
  const QString text = noteText({QStringLiteral("style: 'brief'"), QStringLiteral("style: minutes"),
                                 QStringLiteral("empty: \"\"")});
  EXPECT_EQ(VaultStore::frontmatterValue(QStringLiteral("style"), text), QStringLiteral("brief"));
  EXPECT_EQ(VaultStore::frontmatterValue(QStringLiteral("empty"), text), std::nullopt);
  EXPECT_EQ(VaultStore::frontmatterValue(QStringLiteral("missing"), text), std::nullopt);
  EXPECT_EQ(VaultStore::frontmatterValue(QStringLiteral("style"), QStringLiteral("style: x")), std::nullopt);
  // after the closing fence nothing counts
  EXPECT_EQ(VaultStore::frontmatterValue(QStringLiteral("late"), noteText({}, QStringLiteral("late: yes\n"))),
            std::nullopt);
}

TEST(Frontmatter, AudioResolvesRelativeValuesInTheRecordingsFolder) {
  EXPECT_EQ(VaultStore::audioURL(noteText({QStringLiteral("audio: 2026/a.m4a")})),
            recordingsFolder() + QStringLiteral("/2026/a.m4a"));
  EXPECT_EQ(VaultStore::audioURL(noteText({QStringLiteral("audio: /srv/a.m4a"), QStringLiteral("audio: b.m4a")})),
            QStringLiteral("/srv/a.m4a"));
  EXPECT_EQ(VaultStore::audioURL(noteText({QStringLiteral("audio:  ")})), std::nullopt);
  EXPECT_EQ(VaultStore::audioURL(QStringLiteral("audio: a.m4a\n")), std::nullopt);

  MeetingNote note;
  note.body = noteText({QStringLiteral("audio: kept.m4a")});
  EXPECT_EQ(note.audioFile(), std::nullopt);
  QFile recording(recordingsFolder() + QStringLiteral("/kept.m4a"));
  ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
  recording.close();
  EXPECT_EQ(note.audioFile(), recording.fileName());
}

TEST(Frontmatter, CaptureEndedEarlyAndCalendarNames) {
  MeetingNote note;
  note.body = noteText({QStringLiteral("capture_ended_early: \"2026-03-02T09:30:00Z\"")});
  EXPECT_EQ(note.captureEndedEarly(), utc(2026, 3, 2, 9, 30));
  note.body = noteText({QStringLiteral("capture_ended_early: 2026-03-02")});
  EXPECT_EQ(note.captureEndedEarly(), std::nullopt);

  VaultFixture vault;
  EXPECT_TRUE(VaultStore::speakerNamesFromCalendar(vault.path(QStringLiteral("missing.md"))));
  const QString off = vault.write(QStringLiteral("off.md"), noteText({QStringLiteral("speaker_names_from_calendar: false")}));
  const QString other = vault.write(QStringLiteral("other.md"), noteText({QStringLiteral("speaker_names_from_calendar: no")}));
  EXPECT_FALSE(VaultStore::speakerNamesFromCalendar(off));
  EXPECT_TRUE(VaultStore::speakerNamesFromCalendar(other));
}

TEST(ReadText, NormalisesLineEndsAndDetectsOtherEncodings) {
  VaultFixture vault;
  const QString crlf = vault.write(QStringLiteral("crlf.md"), QByteArray("---\r\ntitle: A\r\n---\rbody\r\n"));
  EXPECT_EQ(VaultStore::readText(crlf), QStringLiteral("---\ntitle: A\n---\nbody\n"));
  const QString latin = vault.write(QStringLiteral("latin.md"), QByteArray("caf\xe9 \x80"));
  EXPECT_EQ(VaultStore::readText(latin), QStringLiteral("café €"));
  QByteArray utf16("\xff\xfe", 2);
  for (char c : QByteArray("hi")) utf16.append(c).append('\0');
  EXPECT_EQ(VaultStore::readText(vault.write(QStringLiteral("utf16.md"), utf16)), QStringLiteral("hi"));
  EXPECT_EQ(VaultStore::readText(vault.path(QStringLiteral("missing.md"))), std::nullopt);
  QDir().mkpath(vault.path(QStringLiteral("folder.md")));
  EXPECT_EQ(VaultStore::readText(vault.path(QStringLiteral("folder.md"))), std::nullopt);
}

TEST(ReadNote, BuildsTheNoteFromTheFile) {
  VaultFixture vault;
  const QString text = noteText({QStringLiteral("title: Standup"), QStringLiteral("tags: meeting, ops")},
                                QStringLiteral("# Standup\n"));
  const QString file = vault.write(QStringLiteral("meetings/2026-03-02-standup.md"), text);
  const auto note = VaultStore::readNote(file);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->id, file);
  EXPECT_EQ(note->title, QStringLiteral("Standup"));
  EXPECT_EQ(note->body, text);
  EXPECT_EQ(note->tags, QStringList{"ops"});
  const auto bare = VaultStore::readNote(vault.write(QStringLiteral("meetings/.hidden.note.md"), QByteArray("x")));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->title, QStringLiteral(".hidden.note"));
}

TEST(ListNotes, OrdersNewestFirstAndUndatedLastInWalkOrder) {
  VaultFixture vault;
  vault.write(QStringLiteral("meetings/b-undated.md"), noteText({QStringLiteral("title: B")}));
  vault.write(QStringLiteral("meetings/2026/old.md"),
              noteText({QStringLiteral("title: Old"), QStringLiteral("date: 2026-01-01")}));
  vault.write(QStringLiteral("meetings/a-undated.md"), QByteArray("no front matter"));
  vault.write(QStringLiteral("meetings/2026/new.md"),
              noteText({QStringLiteral("title: New"), QStringLiteral("date: 2026-03-02T10:00:00+01:00")}));
  vault.write(QStringLiteral("meetings/same-2.md"),
              noteText({QStringLiteral("title: Same2"), QStringLiteral("date: 2026-02-01")}));
  vault.write(QStringLiteral("meetings/same-1.md"),
              noteText({QStringLiteral("title: Same1"), QStringLiteral("date: 2026-02-01T00:00:00Z")}));
  vault.write(QStringLiteral("meetings/.hidden.md"), noteText({QStringLiteral("title: Hidden")}));
  vault.write(QStringLiteral("meetings/CAPS.MD"), noteText({QStringLiteral("title: Caps")}));
  vault.write(QStringLiteral("meetings/notes.txt"), noteText({QStringLiteral("title: Text")}));
  vault.write(QStringLiteral("meetings/crlf.md"), QByteArray("---\r\ntitle: Crlf\r\n---\r\n"));
  vault.write(QStringLiteral("meetings/latin.md"), QByteArray("---\ntitle: Caf\xe9\n---\n"));
  vault.write(QStringLiteral("meetings/dup.md"),
              noteText({QStringLiteral("title: Dup1"), QStringLiteral("title: Dup2")}));
  vault.write(QStringLiteral("meetings/open.md"), QByteArray("---\ntitle: Open\n"));
  vault.write(QStringLiteral("outside-meetings.md"), noteText({QStringLiteral("title: Root")}));

  const auto notes = VaultStore::listNotes(vault.root());
  // walk order is by name within each folder, depth first
  // equal dates and undated notes keep the walk's order: by name, depth first
  EXPECT_EQ(titlesOf(notes), (QStringList{"New", "Same1", "Same2", "Old", "Hidden", "a-undated", "B", "Crlf", "Dup2",
                                          "Café", "Open"}));
  EXPECT_EQ(notes.first().id, vault.meetings() + QStringLiteral("/2026/new.md"));
  // the same folder listed twice gives the same order
  EXPECT_EQ(titlesOf(VaultStore::listNotes(vault.root())), titlesOf(notes));
}

TEST(ListNotes, FollowsNoLinkAmongTheNotesNotEvenOneToANoteOfTheVault) {
  VaultFixture vault;
  VaultFixture elsewhere;
  const QString inside = vault.write(QStringLiteral("archive/kept.md"), noteText({QStringLiteral("title: Kept")}));
  const QString outside = elsewhere.write(QStringLiteral("secret.md"), noteText({QStringLiteral("title: Secret")}));
  elsewhere.write(QStringLiteral("dir/deep.md"), noteText({QStringLiteral("title: Deep")}));
  vault.write(QStringLiteral("meetings/plain.md"), noteText({QStringLiteral("title: Plain")}));
  ASSERT_TRUE(QFile::link(inside, vault.meetings() + QStringLiteral("/link.md")));
  ASSERT_TRUE(QFile::link(outside, vault.meetings() + QStringLiteral("/leak.md")));
  ASSERT_TRUE(QFile::link(elsewhere.path(QStringLiteral("dir")), vault.meetings() + QStringLiteral("/dir")));

  LogCapture log;
  const auto notes = VaultStore::listNotes(vault.root());
  EXPECT_EQ(titlesOf(notes), QStringList{"Plain"});
  EXPECT_TRUE(log.contains(QStringLiteral("meetings/leak.md"))) << log.lines().join(u'\n').toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("meetings/link.md")));
  EXPECT_FALSE(log.contains(QStringLiteral("Secret")));
  EXPECT_FALSE(log.contains(QStringLiteral("Deep")));
}

TEST(ListNotes, LogsAFolderNamedLikeANoteAndStillWalksIntoIt) {
  VaultFixture vault;
  vault.write(QStringLiteral("meetings/odd.md/inner.md"), noteText({QStringLiteral("title: Inner")}));
  LogCapture log;
  EXPECT_EQ(titlesOf(VaultStore::listNotes(vault.root())), QStringList{"Inner"});
  EXPECT_TRUE(log.contains(QStringLiteral("skipping unreadable note: <private>")));
  EXPECT_TRUE(VaultStore::listNotes(vault.path(QStringLiteral("nowhere"))).isEmpty());
}

TEST(Search, RanksByOccurrencesAndNeedsEveryTerm) {
  auto make = [](const char* title, const char* body) {
    MeetingNote note;
    note.id = QString::fromUtf8(title);
    note.title = QString::fromUtf8(title);
    note.body = QString::fromUtf8(body);
    return note;
  };
  const QList<MeetingNote> notes{
      make("A", "budget review"),
      make("B", "Budget budget BUDGET review"),
      make("C", "budget only"),
      make("D", "review budget"),
      make("E", "aaa"),
  };
  EXPECT_EQ(titlesOf(VaultStore::search(QStringLiteral("Budget  review"), notes)), (QStringList{"B", "A", "D"}));
  EXPECT_EQ(VaultStore::search(QStringLiteral(" \t"), notes), notes);
  EXPECT_EQ(titlesOf(VaultStore::search(QStringLiteral("aa"), notes)), QStringList{"E"});
  // the title counts through both the title and the front matter of the body
  const QList<MeetingNote> titled{make("x", "plain"), make("Roadmap", "---\ntitle: Roadmap\n---\n")};
  EXPECT_EQ(titlesOf(VaultStore::search(QStringLiteral("roadmap"), titled)), QStringList{"Roadmap"});
}

TEST(Revision, ChangesWithTheFile) {
  VaultFixture vault;
  const QString file = vault.write(QStringLiteral("a.md"), QByteArray("one"));
  const auto first = VaultStore::revision(file);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size, 3);
  vault.write(QStringLiteral("a.md"), QByteArray("three"));
  EXPECT_NE(VaultStore::revision(file), first);
  EXPECT_EQ(VaultStore::revision(vault.path(QStringLiteral("gone.md"))), std::nullopt);
}

}  // namespace
}  // namespace brevio
