#include "library/LibraryFixture.h"
#include "library/detail/NoteEditParts.h"
#include "library/detail/VaultWrites.h"
#include "vault/VaultGit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using Outcome = VaultWrites::Outcome;

void waitForWrites() {
  QDeadlineTimer deadline(10000);
  while (!VaultWrites::idle() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(VaultWrites::idle());
}

class VaultWritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file = vault.add(QStringLiteral("2026/03/2026-03-02-0900-plan.md"),
                     test::libraryNoteText(QStringLiteral("Plan"), QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC),
                                           {QStringLiteral("Meeting"), QStringLiteral("ops")}));
    vault.commitAll();
    base->note = VaultStore::readRevised(file);
  }

  // Queues like a detail view does: the base is read when the turn comes,
  // the stamp goes to this ticket.
  void queue(VaultWrites::EditOperation edit, VaultWrites::TouchedPart touched = {}) {
    const int ticket = base->nextTicket();
    auto state = base;
    VaultWrites::write([state] { return state->note; }, file, std::move(edit), std::move(touched),
                       [state, ticket](const VaultStore::RevisedNote& r) { state->stamp(r, ticket); },
                       [this](Outcome o) { outcomes.push_back(o); });
  }

  void queueTags(const QStringList& tags) {
    const QString f = file;
    queue([f, tags] { return VaultWrites::saveTags(f, tags); }, NoteEditParts::tags);
  }

  void writeOnDisk(const QString& text) {
    QFile other(file);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
    other.write(text.toUtf8());
  }

  test::LibraryVault vault;
  QString file;
  std::shared_ptr<NoteWriteBase> base = std::make_shared<NoteWriteBase>();
  std::vector<Outcome> outcomes;
};

TEST_F(VaultWritesTest, TwoQuickEditsBothLandInOrder) {
  const QString f = file;
  queue([f] { return VaultStore::saveNotesBody(f, QStringLiteral("- first")); });
  queue([f] { return VaultStore::saveNotesBody(f, QStringLiteral("- second, longer")); });
  waitForWrites();
  EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::wrote, Outcome::wrote}));
  EXPECT_TRUE(vault.read(file).contains(QStringLiteral("# Plan\n\n- second, longer\n\n## Transcript\n")));
  EXPECT_EQ(base->revision(), VaultStore::revision(file));
  EXPECT_EQ(base->stampedWrite, 2);
  EXPECT_EQ(vault.lastCommitSubject(), QStringLiteral("Edit meeting notes"));
}

TEST_F(VaultWritesTest, AFileChangedOnDiskWinsOverTheQueuedEdit) {
  writeOnDisk(QStringLiteral("# Changed elsewhere\n"));
  const QString f = file;
  queue([f] { return VaultStore::saveNotesBody(f, QStringLiteral("- mine")); }, NoteEditParts::notes);
  queueTags({QStringLiteral("x")});
  waitForWrites();
  // The other program rewrote both the notes and the tags line (it has none).
  EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::stale, Outcome::stale}));
  EXPECT_EQ(vault.read(file), QStringLiteral("# Changed elsewhere\n"));
}

// git checking a note out again writes the very bytes it held, seconds later:
// nothing changed, and the tag typed after it is written and committed.
TEST_F(VaultWritesTest, ASameBytesRewriteIsNoChange) {
  const QByteArray before = vault.read(file).toUtf8();
  ASSERT_TRUE(QFile::remove(file));
  QProcess git;
  git.start(QStringLiteral("git"), {QStringLiteral("-C"), vault.root(), QStringLiteral("checkout"), QStringLiteral("--"),
                                    QStringLiteral("meetings/2026/03/2026-03-02-0900-plan.md")});
  ASSERT_TRUE(git.waitForFinished(-1));
  ASSERT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
  QFile rewritten(file);
  ASSERT_TRUE(rewritten.open(QIODevice::ReadWrite));
  ASSERT_EQ(rewritten.readAll(), before);
  ASSERT_TRUE(rewritten.setFileTime(base->note->revision.modified.addSecs(3), QFileDevice::FileModificationTime));
  rewritten.close();

  const QString f = file;
  queue([f] { return VaultWrites::saveTags(f, {QStringLiteral("ops"), QStringLiteral("budget")}); });
  waitForWrites();
  EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::wrote});
  EXPECT_TRUE(vault.read(file).contains(QStringLiteral("tags: [Meeting, ops, budget]"))) << vault.read(file).toStdString();
  EXPECT_EQ(vault.lastCommitSubject(), QStringLiteral("Tag meeting note"));
}

// Each edit goes into a file that changed only where the edit does not
// write, keeping both; one whose own part changed on disk is stale.
TEST_F(VaultWritesTest, AnEditMergesWithAChangeElsewhereAndOnlyThere) {
  const QString original = vault.read(file);
  struct Case {
    const char* name;
    QString onDisk;
    bool tagsEdit;  // else a notes edit
    Outcome outcome;
    QStringList expected;
  };
  const QString body = QStringLiteral("- We agreed on the plan.");
  const QString tagsLine = QStringLiteral("tags: [\"Meeting\", \"ops\"]");
  const Case cases[] = {
      {"body changed, tags edited", QString(original).replace(body, QStringLiteral("- Someone else's line.")), true,
       Outcome::merged, {QStringLiteral("- Someone else's line."), QStringLiteral("tags: [Meeting, ops, budget]")}},
      {"tags changed, notes edited", QString(original).replace(tagsLine, QStringLiteral("tags: [Meeting, theirs]")),
       false, Outcome::merged, {QStringLiteral("tags: [Meeting, theirs]"), QStringLiteral("- mine")}},
      {"tags changed, tags edited", QString(original).replace(tagsLine, QStringLiteral("tags: [Meeting, theirs]")),
       true, Outcome::stale, {QStringLiteral("tags: [Meeting, theirs]"), body}},
      {"title changed, tags edited",
       QString(original).replace(QStringLiteral("title: \"Plan\""), QStringLiteral("title: \"Theirs\"")), true,
       Outcome::merged, {QStringLiteral("title: \"Theirs\""), QStringLiteral("tags: [Meeting, ops, budget]")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeOnDisk(original);
    vault.commitAll();
    base->note = VaultStore::readRevised(file);
    outcomes.clear();
    writeOnDisk(c.onDisk);
    const QString f = file;
    if (c.tagsEdit) queueTags({QStringLiteral("ops"), QStringLiteral("budget")});
    else queue([f] { return VaultStore::saveNotesBody(f, QStringLiteral("- mine")); }, NoteEditParts::notes);
    waitForWrites();
    EXPECT_EQ(outcomes, std::vector<Outcome>{c.outcome});
    const QString now = vault.read(file);
    for (const QString& line : c.expected) EXPECT_TRUE(now.contains(line)) << now.toStdString();
    if (c.outcome == Outcome::merged) {
      EXPECT_EQ(base->revision(), VaultStore::revision(file));
      EXPECT_EQ(vault.lastCommitSubject(), c.tagsEdit ? QStringLiteral("Tag meeting note") : QStringLiteral("Edit meeting notes"));
    }
  }
}

TEST_F(VaultWritesTest, ANoteDeletedBeforeItsTurnIsStale) {
  ASSERT_TRUE(QFile::remove(file));
  const QString f = file;
  queue([f] { return VaultStore::saveNotesBody(f, QStringLiteral("- mine")); });
  waitForWrites();
  EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::stale});
  EXPECT_FALSE(QFile::exists(file));
}

TEST_F(VaultWritesTest, AFailedEditKeepsTheBaseAndReportsFailure) {
  const auto before = base->revision();
  queue([] { return false; });
  waitForWrites();
  EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::failed});
  EXPECT_EQ(base->revision(), before);
  EXPECT_EQ(base->stampedWrite, 0);
}

TEST_F(VaultWritesTest, EachEditCommitsWithItsOwnMessage) {
  VaultStore::setSpeakerRenamer([](const QString& text, const QString& from, const QString& to) {
    QString out = text;
    return out.replace(QStringLiteral("] ") + from + u':', QStringLiteral("] ") + VaultStore::cleanedSpeakerName(to) + u':');
  });
  struct Case {
    VaultWrites::EditOperation edit;
    QString message;
    QString expectedLine;
  };
  const QString f = file;
  const Case cases[] = {
      {[f] { return VaultWrites::saveTags(f, {QStringLiteral("meeting"), QStringLiteral(" #launch ")}); },
       QStringLiteral("Tag meeting note"), QStringLiteral("tags: [Meeting, launch]")},
      {[f] { return VaultStore::editNote(f, QStringLiteral("Plan \"B\""), QStringLiteral("One\nline")); },
       QStringLiteral("Edit meeting note"), QStringLiteral("# Plan 'B'")},
      {[f] { return VaultStore::renameSpeaker(f, QStringLiteral("Speaker 1"), QStringLiteral("Ana [lead]: ok")); },
       QStringLiteral("Rename speaker: Speaker 1 → Ana lead ok"), QStringLiteral("] Ana lead ok: Indeed.")},
  };
  for (const Case& c : cases) {
    queue(c.edit);
    waitForWrites();
    EXPECT_EQ(outcomes.back(), Outcome::wrote) << c.message.toStdString();
    EXPECT_EQ(vault.lastCommitSubject().toStdString(), c.message.toStdString());
    EXPECT_EQ(vault.lastCommitPaths(), QStringList{QStringLiteral("meetings/2026/03/2026-03-02-0900-plan.md")});
    EXPECT_TRUE(vault.read(file).contains(c.expectedLine)) << vault.read(file).toStdString();
  }
  VaultStore::setSpeakerRenamer({});
}

}  // namespace
}  // namespace brevio
