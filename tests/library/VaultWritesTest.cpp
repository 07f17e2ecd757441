#include "library/LibraryFixture.h"
#include "library/detail/VaultWrites.h"
#include "vault/VaultGit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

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
    base->revision = VaultStore::revision(file);
  }

  // Queues like a detail view does: the base is read when the turn comes,
  // the stamp goes to this ticket.
  void queue(VaultWrites::EditOperation edit) {
    const int ticket = base->nextTicket();
    auto state = base;
    VaultWrites::write([state] { return state->revision; }, file, std::move(edit),
                       [state, ticket](const VaultStore::NoteRevision& r) { state->stamp(r, ticket); },
                       [this](Outcome o) { outcomes.push_back(o); });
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
  EXPECT_EQ(base->revision, VaultStore::revision(file));
  EXPECT_EQ(base->stampedWrite, 2);
  EXPECT_EQ(vault.lastCommitSubject(), QStringLiteral("Edit meeting notes"));
}

TEST_F(VaultWritesTest, AFileChangedOnDiskWinsOverTheQueuedEdit) {
  QFile other(file);
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("# Changed elsewhere\n");
  other.close();
  const QString f = file;
  queue([f] { return VaultStore::saveNotesBody(f, QStringLiteral("- mine")); });
  queue([f] { return VaultWrites::saveTags(f, {QStringLiteral("x")}); });
  waitForWrites();
  // Once stale, the view's base stays behind the file: every later edit is too.
  EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::stale, Outcome::stale}));
  EXPECT_EQ(vault.read(file), QStringLiteral("# Changed elsewhere\n"));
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
  const auto before = base->revision;
  queue([] { return false; });
  waitForWrites();
  EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::failed});
  EXPECT_EQ(base->revision, before);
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
