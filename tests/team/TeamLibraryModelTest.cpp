// The team half of the library over a team-sync folder as sync leaves it:
// membership and name from the team store's state, teammates' notes from the
// shared-notes index, "new" marks from the share decisions.

#include "platform/core/Clock.h"
#include "support/TeamSlotFixture.h"
#include "support/TestSupport.h"
#include "team/SharedListEntry.h"
#include "team/DeviceNames.h"
#include "team/SharedNotesStore.h"
#include "team/TeamLibraryModel.h"
#include "team/TeamShareDecisions.h"
#include "team/TeamState.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::TeamSlotFixture;

class TeamLibraryModelTest : public ::testing::Test {
 protected:
  TeamLibraryModelTest() {
    Clock::overrideShared(&clock);
    paths.root = test::makeTempFolder(QStringLiteral("team")) + QStringLiteral("/team-sync");
    ownNote = test::makeTempFolder(QStringLiteral("vault")) + QStringLiteral("/meetings/mine.md");
  }
  ~TeamLibraryModelTest() override { Clock::overrideShared(nullptr); }

  QJsonObject decisionsOnDisk() const {
    QFile file(paths.root + QStringLiteral("/share-decisions.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }

  VirtualClock clock{QDateTime(QDate(2026, 5, 6), QTime(15, 0), Qt::UTC)};
  TeamPaths paths;
  QString ownNote;
};

TEST_F(TeamLibraryModelTest, ReadsTheTeamAndListsTeammatesNotesNewestFirst) {
  TeamSlotFixture::write(paths.root, clock.now(), ownNote);
  TeamLibraryModel model;
  model.attach(paths);

  EXPECT_TRUE(model.enrolled());
  EXPECT_EQ(model.teamName(), QStringLiteral("Design Crew"));
  EXPECT_EQ(model.displayTeamName(), QStringLiteral("Design Crew"));
  // This computer's own share and the conflict copy are left out.
  const QList<SharedNoteItem>& notes = model.sharedNotes();
  ASSERT_EQ(notes.size(), 3);
  EXPECT_EQ(notes[0].id, QStringLiteral("n-roadmap"));
  EXPECT_EQ(notes[0].title, QStringLiteral("Roadmap review"));
  EXPECT_EQ(notes[0].author, QStringLiteral("Ana's laptop"));
  EXPECT_EQ(notes[0].date, clock.now().addSecs(-3600));  // when shared, not when it arrived
  EXPECT_TRUE(notes[0].markdown.startsWith(QStringLiteral("## Decisions")));
  EXPECT_TRUE(notes[0].markdown.endsWith(QStringLiteral("venue.")));
  EXPECT_TRUE(notes[0].isNew);  // a newer version than the one opened
  EXPECT_EQ(notes[1].id, QStringLiteral("n-hiring"));
  EXPECT_FALSE(notes[1].isNew);
  // No heading: the index name is the title and the whole text the body; an
  // unknown device is "A teammate"; no share date: the arrival date.
  EXPECT_EQ(notes[2].title, QStringLiteral("n-retro"));
  EXPECT_EQ(notes[2].markdown, QStringLiteral("Notes from the retro\n- More demos, fewer slides.\n"));
  EXPECT_EQ(notes[2].author, QStringLiteral("A teammate"));
  EXPECT_EQ(notes[2].date, clock.now().addDays(-40));
  EXPECT_EQ(model.newSharedCount(), 1);

  MeetingNote mine;
  mine.id = ownNote;
  MeetingNote other;
  other.id = QStringLiteral("/elsewhere.md");
  const auto own = model.sharedOwnNotes({other, mine});
  ASSERT_EQ(own.size(), 1);
  EXPECT_EQ(own[0].first.id, ownNote);
  EXPECT_EQ(own[0].second, clock.now().addSecs(-7200));
}

TEST_F(TeamLibraryModelTest, MarkingANoteSeenSavesItsVersionOnlyWhenItWasNew) {
  TeamSlotFixture::write(paths.root, clock.now());
  TeamLibraryModel model;
  model.attach(paths);
  QSignalSpy changed(&model, &TeamLibraryModel::changed);

  model.markSeen(model.sharedNotes().first());
  EXPECT_EQ(model.newSharedCount(), 0);
  EXPECT_EQ(changed.count(), 1);
  const QJsonObject saved = decisionsOnDisk();
  EXPECT_EQ(saved.value("seen").toObject().value("n-roadmap"), QJsonValue("4-dev-ana"));
  EXPECT_EQ(saved.value("seen").toObject().value("n-hiring"), QJsonValue("2-dev-bo"));  // the rest stays
  EXPECT_TRUE(saved.value("since").isDouble());

  // A second model over the same folder reads the note as opened.
  TeamLibraryModel again;
  again.attach(paths);
  EXPECT_EQ(again.newSharedCount(), 0);

  // An item that is not new writes nothing.
  QFile::remove(paths.root + QStringLiteral("/share-decisions.json"));
  model.markSeen(model.sharedNotes().first());
  EXPECT_FALSE(QFile::exists(paths.root + QStringLiteral("/share-decisions.json")));

  // A new version of an opened note is new again.
  QFile index(paths.root + QStringLiteral("/shared/index.json"));
  ASSERT_TRUE(index.open(QIODevice::ReadOnly));
  const QByteArray text = index.readAll().replace("4-dev-ana", "5-dev-ana");
  index.close();
  TeamSlotFixture::writeFile(index.fileName(), text);
  model.refresh();
  EXPECT_EQ(model.newSharedCount(), 1);
  EXPECT_TRUE(model.sharedNotes().first().isNew);
}

TEST_F(TeamLibraryModelTest, AnythingButAConfirmedMembershipIsNotEnrolled) {
  struct Case {
    const char* name;
    std::function<void(const QString& root)> damage;
  };
  const auto replaceState = [](const QString& root, const std::function<void(QJsonObject&)>& edit) {
    QFile file(root + QStringLiteral("/state.json"));
    file.open(QIODevice::ReadOnly);
    QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    edit(state);
    TeamSlotFixture::writeFile(root + QStringLiteral("/state.json"), QJsonDocument(state).toJson());
  };
  const QList<Case> cases = {
      {"no state file", [](const QString& root) { QFile::remove(root + QStringLiteral("/state.json")); }},
      {"not JSON", [](const QString& root) { TeamSlotFixture::writeFile(root + QStringLiteral("/state.json"), "{nope"); }},
      {"waiting for approval",
       [&](const QString& root) { replaceState(root, [](QJsonObject& s) { s.insert("pending", true); }); }},
      {"a required key missing",
       [&](const QString& root) { replaceState(root, [](QJsonObject& s) { s.remove("cursor"); }); }},
      {"a key of the wrong type",
       [&](const QString& root) { replaceState(root, [](QJsonObject& s) { s.insert("epoch", "three"); }); }},
      {"the personal space",
       [](const QString& root) { TeamSlotFixture::writeFile(root + QStringLiteral("/personal.marker"), "personal\n"); }},
  };
  for (const Case& c : cases) {
    TeamPaths slot{test::makeTempFolder(QStringLiteral("slot")) + QStringLiteral("/team-sync"), false, {}};
    TeamSlotFixture::write(slot.root, clock.now());
    c.damage(slot.root);
    TeamLibraryModel model;
    model.attach(slot);
    EXPECT_FALSE(model.enrolled()) << c.name;
    EXPECT_EQ(model.newSharedCount(), 0) << c.name;
  }

  // Optional keys may be absent; without a name the team is "your team".
  TeamSlotFixture::write(paths.root, clock.now());
  replaceState(paths.root, [](QJsonObject& s) { s.remove("teamNamePlaintext"); });
  TeamLibraryModel unnamed;
  unnamed.attach(paths);
  EXPECT_TRUE(unnamed.enrolled());
  EXPECT_EQ(unnamed.displayTeamName(), QStringLiteral("your team"));
}

TEST_F(TeamLibraryModelTest, DamagedIndexNamesOrNoteFilesGiveAShorterListNotAFailure) {
  TeamSlotFixture::write(paths.root, clock.now());
  QFile::remove(paths.root + QStringLiteral("/shared/n-hiring.md"));
  TeamSlotFixture::writeFile(paths.root + QStringLiteral("/device-names.json"), "[1, 2]");
  TeamLibraryModel model;
  model.attach(paths);
  ASSERT_EQ(model.sharedNotes().size(), 2);  // the note without its file is left out
  EXPECT_EQ(model.sharedNotes()[0].author, QStringLiteral("A teammate"));

  // A file name that leaves the shared folder is never read.
  TeamSlotFixture::writeFile(paths.root + QStringLiteral("/outside.md"), "# Secret\n");
  QFile index(paths.root + QStringLiteral("/shared/index.json"));
  ASSERT_TRUE(index.open(QIODevice::ReadOnly));
  QByteArray text = index.readAll();
  index.close();
  text.replace("\"n-roadmap.md\"", "\"../outside.md\"");
  TeamSlotFixture::writeFile(index.fileName(), text);
  model.refresh();
  ASSERT_EQ(model.sharedNotes().size(), 1);
  EXPECT_EQ(model.sharedNotes()[0].id, QStringLiteral("n-retro"));

  TeamSlotFixture::writeFile(index.fileName(), "{\"entries\": [{\"noteId\": 1}]}");
  model.refresh();
  EXPECT_TRUE(model.enrolled());
  EXPECT_TRUE(model.sharedNotes().isEmpty());
}

TEST_F(TeamLibraryModelTest, ShareDecisionsStartFreshWhenAbsentOrDamagedAndKeepTheirDates) {
  TeamSlotFixture::write(paths.root, clock.now());
  for (const QByteArray& damaged : {QByteArray(), QByteArray(R"({"since":1,"privateNotes":[],"shared":{}})")}) {
    if (damaged.isEmpty())
      QFile::remove(paths.root + QStringLiteral("/share-decisions.json"));
    else
      TeamSlotFixture::writeFile(paths.root + QStringLiteral("/share-decisions.json"), damaged);
    TeamLibraryModel model;
    model.attach(paths);
    EXPECT_EQ(model.newSharedCount(), 3);  // nothing counts as opened
    const QJsonObject saved = decisionsOnDisk();
    EXPECT_EQ(saved.value("since").toDouble(), TeamSlotFixture::referenceSeconds(clock.now()));
    EXPECT_TRUE(saved.value("seen").toObject().isEmpty());
    EXPECT_TRUE(saved.value("shared").toObject().isEmpty());
    EXPECT_TRUE(saved.value("privateNotes").toArray().isEmpty());
  }

  const auto decoded = TeamShareDecisions::fromJson(
      R"({"since":0,"privateNotes":["/a.md"],"shared":{"/b.md":{"noteId":"n","digest":"d","publishedAt":0}},"seen":{"x":"1-y"},"extra":true})");
  ASSERT_TRUE(decoded.has_value());
  const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
  EXPECT_EQ(decoded->shared.value("/b.md").publishedAt, reference);
  EXPECT_EQ(TeamShareDecisions::fromJson(decoded->toJson()), decoded);
  EXPECT_FALSE(TeamShareDecisions::fromJson(R"({"since":0,"privateNotes":[],"shared":{"/b.md":{"noteId":"n"}},"seen":{}})"));
}

TEST_F(TeamLibraryModelTest, FollowsTheFolderWhenSyncWritesIt) {
  Clock::overrideShared(nullptr);  // the file watcher's debounce runs on real time
  TeamLibraryModel model;
  model.attach(paths);
  EXPECT_FALSE(model.enrolled());
  QSignalSpy changed(&model, &TeamLibraryModel::changed);
  TeamSlotFixture::write(paths.root, QDateTime::currentDateTimeUtc());
  QTRY_VERIFY_WITH_TIMEOUT(model.enrolled(), 90000);
  QTRY_COMPARE_WITH_TIMEOUT(model.sharedNotes().size(), 3, 90000);
  EXPECT_GE(changed.count(), 1);

  QFile::remove(paths.root + QStringLiteral("/state.json"));
  QTRY_VERIFY_WITH_TIMEOUT(!model.enrolled(), 90000);
}

TEST_F(TeamLibraryModelTest, ShareStateComparesWhatWouldBePublishedWithWhatWas) {
  MeetingNote note;
  note.id = ownNote;
  note.title = QStringLiteral("Quarterly planning");
  note.body = QStringLiteral("---\ntitle: \"Quarterly planning\"\ntags: [\"Planning\"]\n---\n\n# Quarterly planning\n\n"
                             "## Notes\n\n- Hire two designers.\n\n## Transcript\n\n[0:01] You: Hello.\n");
  EXPECT_EQ(teamShareText(note), QStringLiteral("# Quarterly planning\n\n## Notes\n\n- Hire two designers.\n"));

  TeamLibraryModel outside;
  EXPECT_EQ(outside.shareState(note), TeamShareState::unavailable);

  TeamSlotFixture::write(paths.root, clock.now());
  QJsonObject decisions;
  {
    QFile file(paths.root + QStringLiteral("/share-decisions.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    decisions = QJsonDocument::fromJson(file.readAll()).object();
  }
  decisions.insert("shared", QJsonObject{{ownNote, QJsonObject{{"noteId", "n-mine"},
                                                               {"digest", SharedNotesStore::digest(teamShareText(note))},
                                                               {"publishedAt", 0}}}});
  TeamSlotFixture::writeFile(paths.root + QStringLiteral("/share-decisions.json"), QJsonDocument(decisions).toJson());
  TeamLibraryModel model;
  model.attach(paths);

  MeetingNote welcome = note;
  welcome.id = QStringLiteral("tavlin-example:welcome");
  MeetingNote other = note;
  other.id = QStringLiteral("/vault/meetings/other.md");
  MeetingNote retagged = note;
  retagged.body.replace(QStringLiteral("[\"Planning\"]"), QStringLiteral("[\"Hiring\"]"));
  retagged.body.replace(QStringLiteral("You: Hello."), QStringLiteral("You: Hello again."));
  MeetingNote renamed = note;
  renamed.title = QStringLiteral("Q3 planning");
  MeetingNote edited = note;
  edited.body.replace(QStringLiteral("two designers"), QStringLiteral("three designers"));
  const QList<std::pair<MeetingNote, TeamShareState>> cases = {
      {welcome, TeamShareState::unavailable}, {other, TeamShareState::notShared},
      {note, TeamShareState::shared},         {retagged, TeamShareState::shared},
      {renamed, TeamShareState::changed},     {edited, TeamShareState::changed},
  };
  for (const auto& [candidate, expected] : cases)
    EXPECT_EQ(model.shareState(candidate), expected) << candidate.id.toStdString() << " " << candidate.title.toStdString();
  EXPECT_EQ(SharedNotesStore::digest(QStringLiteral("abc")),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(SharedNoteText, TitleAndBodyComeFromTheFirstHeading) {
  struct Case {
    QString text;
    QString title;
    QString body;
  };
  const QList<Case> cases = {
      {"# Plan\n\n- one\n\n", "Plan", "- one"},
      {"  \n\t\n# Plan  \nbody", "Plan  ", "body"},  // blank lines first; the title keeps its spaces
      {"Plan\n# Later heading", "fallback", "Plan\n# Later heading"},
      {" # Indented", "fallback", " # Indented"},
      {"\n \n", "fallback", "\n \n"},
      {"#Plan", "fallback", "#Plan"},
  };
  for (const Case& c : cases) {
    const auto [title, body] = sharedNoteTitleAndBody(c.text, QStringLiteral("fallback"));
    EXPECT_EQ(title, c.title) << c.text.toStdString();
    EXPECT_EQ(body, c.body) << c.text.toStdString();
  }
  EXPECT_EQ(cleanedDeviceName(QStringLiteral(" Ana's\n\tMacBook\u0007 Pro ")), QStringLiteral("Ana's MacBook Pro"));
  EXPECT_EQ(cleanedDeviceName(QString(70, u'x')).size(), 60);
  EXPECT_EQ(cleanedDeviceName(QStringLiteral(" \n")), QString());
  EXPECT_EQ(cleanedDeviceName(QStringLiteral("<b>Eve</b>")), QStringLiteral("(b)Eve(/b)"));
}

TEST(ShareRecipients, EachOtherMemberOnceByTheNameTheyChose) {
  const auto device = [](const char* id, const char* name, const char* member, std::optional<QString> memberName,
                         bool self = false, bool pending = false) {
    TeamDevice d;
    d.deviceId = QString::fromLatin1(id);
    d.name = QString::fromLatin1(name);
    d.memberOf = QString::fromLatin1(member);
    d.memberName = std::move(memberName);
    d.isSelf = self;
    d.pending = pending;
    return d;
  };
  struct Case {
    const char* what;
    QList<TeamDevice> roster;
    QStringList recipients;
  };
  const QList<Case> cases = {
      {"host names give way to the members' names",
       {device("me", "vm", "m-me", "Sam", true), device("lee", "vm", "m-lee", "Lee"),
        device("dana", "vm", "m-dana", "Dana")},
       {"Dana", "Lee"}},
      {"a member's second computer carries the name",
       {device("me", "vm", "m-me", "Sam", true), device("lee-1", "lee-box", "m-lee", std::nullopt),
        device("lee-2", "lee-laptop", "m-lee", "Lee")},
       {"Lee"}},
      {"no name chosen: the computer's name, cleaned",
       {device("me", "vm", "m-me", std::nullopt, true), device("bo", " bo's\n<desk> ", "m-bo", std::nullopt),
        device("cy", "cy-pc", "m-cy", QStringLiteral(" \t"))},
       {"bo's (desk)", "cy-pc"}},
      {"a chosen name is cleaned like a computer's",
       {device("me", "vm", "m-me", "Sam", true), device("eve", "vm", "m-eve", QStringLiteral("<b>Eve</b>\nAdmin"))},
       {"(b)Eve(/b) Admin"}},
      {"own computers and pending ones never appear",
       {device("me", "vm", "m-me", "Sam", true), device("me-2", "vm2", "m-me", "Sam"),
        device("new", "vm3", "m-new", "Nia", false, true)},
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(shareRecipients(c.roster), c.recipients) << c.what;
}

TEST(SharedListEntries, OwnAndTeammatesNotesNewestFirstOwnFirstOnTies) {
  const QDateTime noon(QDate(2026, 5, 6), QTime(12, 0), Qt::UTC);
  MeetingNote mine;
  mine.id = QStringLiteral("/vault/meetings/a.md");
  mine.title = QStringLiteral("Same meeting");
  SharedNoteItem theirs{QStringLiteral("n-1"), QStringLiteral("Same meeting"), QStringLiteral("Ana"), noon, {}, true};
  SharedNoteItem older{QStringLiteral("n-2"), QStringLiteral("Older"), QStringLiteral("Bo"), noon.addDays(-2), {}, false};
  const QList<SharedListEntry> entries = sharedListEntries({{mine, noon}}, {older, theirs});
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[0].id(), QStringLiteral("own:/vault/meetings/a.md"));
  EXPECT_EQ(entries[0].author(), QStringLiteral("you"));
  EXPECT_EQ(entries[1].id(), QStringLiteral("n-1"));
  EXPECT_EQ(entries[2].id(), QStringLiteral("n-2"));
}

}  // namespace
}  // namespace brevio
