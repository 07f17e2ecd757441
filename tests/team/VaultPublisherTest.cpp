#include "team/VaultPublisher.h"

#include "support/AwaitTask.h"
#include "support/OrdinaryUser.h"
#include "support/TestSupport.h"
#include "platform/core/Log.h"
#include "vault/VaultGit.h"
#include "vault/VaultStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

namespace brevio {
namespace {

QString git(const QString& folder, const QStringList& arguments) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start(QStringLiteral("/usr/bin/git"), arguments);
  process.waitForFinished(30000);
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString note(const QString& syncId, const QString& body) {
  QString text = QStringLiteral("---\ntitle: A meeting\n");
  if (!syncId.isEmpty()) text += QStringLiteral("syncId: ") + syncId + u'\n';
  return text + QStringLiteral("---\n\n") + body + u'\n';
}

class VaultPublisherTest : public ::testing::Test {
 protected:
  VaultPublisherTest()
      : vault(test::makeTempFolder(QStringLiteral("vault"))),
        slot{test::makeTempFolder(QStringLiteral("slot")) + QStringLiteral("/team-sync-personal"), true, {}} {}
  ~VaultPublisherTest() override { VaultGit::queue().drain(); }

  QString write(const QString& relative, const QString& text) const {
    const QString path = vault + u'/' + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    return path;
  }
  QString read(const QString& relative) const { return VaultStore::readText(vault + u'/' + relative).value_or(QString()); }
  std::unique_ptr<VaultPublisher> publisher(PhoneNotesAccess access = {}) const {
    return std::make_unique<VaultPublisher>(slot, vault, std::move(access));
  }
  static QStringList ids(const VaultPublisher::SweepResult& result) {
    QStringList list;
    for (const auto& share : result.shares) list.append(share.noteId);
    return list;
  }
  // Queues every share, as the coordinator's pass does when nothing fails.
  static void queueAll(VaultPublisher& publisher, const VaultPublisher::SweepResult& result) {
    publisher.forget(result.tombstones);
    publisher.confirmEnqueued(ids(result));
  }

  const QStringList audience{QStringLiteral("phone"), QStringLiteral("mac")};
  const QDateTime now = QDateTime(QDate(2025, 3, 4), QTime(9, 30), QTimeZone::utc());
  QString vault;
  TeamPaths slot;
};

TEST_F(VaultPublisherTest, SweepSendsEachNoteOnceUntilItChangesAndStampsNotesWithoutAnId) {
  write(QStringLiteral("meetings/2025/03/a.md"), note(QStringLiteral("A"), QStringLiteral("alpha")));
  write(QStringLiteral("meetings/2025/03/b.md"), note({}, QStringLiteral("beta")));
  auto subject = publisher();

  const auto first = subject->sweep(audience, now);
  const auto stamped = VaultStore::frontmatterValue(QStringLiteral("syncId"), read(QStringLiteral("meetings/2025/03/b.md")));
  ASSERT_TRUE(stamped);
  EXPECT_EQ(stamped->size(), 36);
  EXPECT_EQ(*stamped, stamped->toUpper());
  QStringList expected{QStringLiteral("A"), *stamped};
  expected.sort();
  expected.append(QStringLiteral("brevio-capabilities"));
  EXPECT_EQ(ids(first), expected);  // ascending ids, the capabilities note last
  EXPECT_EQ(first.shares.last().markdown, QStringLiteral("---\ntype: capabilities\ndelete: 1\n---\n"));
  EXPECT_EQ(first.shares.last().markdown.size(), 37);
  EXPECT_EQ(first.trackedCount, 2);
  EXPECT_TRUE(first.shares[ids(first).indexOf(*stamped)].markdown.contains(QStringLiteral("syncId: ") + *stamped));
  EXPECT_EQ(subject->summary().published, 0) << "nothing is published before the caller confirms";

  queueAll(*subject, first);
  const PublishEntry entry = subject->loadIndex().entries.value(QStringLiteral("A"));
  EXPECT_EQ(entry.path, QStringLiteral("meetings/2025/03/a.md"));
  EXPECT_EQ(entry.sharedWith, (QStringList{QStringLiteral("mac"), QStringLiteral("phone")}));
  EXPECT_EQ(entry.digest, VaultPublisher::digest(read(QStringLiteral("meetings/2025/03/a.md"))));
  EXPECT_TRUE(subject->sweep(audience, now).shares.isEmpty());

  subject->markPublished(QStringLiteral("A"), QStringLiteral("v1"), read(QStringLiteral("meetings/2025/03/a.md")));
  EXPECT_EQ(subject->loadIndex().entries.value(QStringLiteral("A")).publishedVersion, QStringLiteral("v1"));
  write(QStringLiteral("meetings/2025/03/a.md"), note(QStringLiteral("A"), QStringLiteral("alpha, edited")));
  EXPECT_EQ(ids(subject->sweep(audience, now)), QStringList{QStringLiteral("A")});

  // A new device hears everything again.
  queueAll(*subject, subject->sweep(audience, now));
  const auto widened = subject->sweep(audience + QStringList{QStringLiteral("ipad")}, now);
  EXPECT_EQ(widened.shares.size(), 3);

  // The file on disk reads back the same and carries no nulls.
  const QByteArray file = [&] {
    QFile f(subject->indexPath());
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  EXPECT_FALSE(file.contains("null"));
  EXPECT_TRUE(file.contains("\"lastSweepAt\""));
  EXPECT_EQ(VaultPublisher(slot, vault, {}).loadIndex(), subject->loadIndex());
}

TEST_F(VaultPublisherTest, SharesTheCallerCouldNotQueueComeAgain) {
  write(QStringLiteral("meetings/a.md"), note(QStringLiteral("A"), QStringLiteral("alpha")));
  write(QStringLiteral("meetings/b.md"), note(QStringLiteral("B"), QStringLiteral("beta")));
  auto subject = publisher();
  subject->confirmEnqueued({QStringLiteral("A")});  // before any sweep: nothing awaits
  EXPECT_TRUE(subject->loadIndex().entries.isEmpty());
  const auto first = subject->sweep(audience, now);
  subject->confirmEnqueued({QStringLiteral("A")});
  EXPECT_EQ(ids(subject->sweep(audience, now)), (QStringList{QStringLiteral("B"), QStringLiteral("brevio-capabilities")}));
  EXPECT_EQ(first.trackedCount, 2);
}

TEST_F(VaultPublisherTest, NotesLongerThanTheLimitAreLeftOutUntilTheyShrink) {
  const QString head = note(QStringLiteral("BIG"), {});
  const auto sized = [&](qsizetype bytes) { return head + QString(bytes - head.size(), u'x'); };
  write(QStringLiteral("meetings/big.md"), sized(700'001));
  write(QStringLiteral("meetings/edge.md"), note(QStringLiteral("EDGE"), {}) + QString(700'000 - note(QStringLiteral("EDGE"), {}).size(), u'y'));
  auto subject = publisher();
  const auto result = subject->sweep(audience, now);
  EXPECT_EQ(result.skippedOversize, 1);
  EXPECT_EQ(ids(result), (QStringList{QStringLiteral("EDGE"), QStringLiteral("brevio-capabilities")}));
  EXPECT_TRUE(subject->loadIndex().entries.value(QStringLiteral("BIG")).oversize);
  EXPECT_EQ(subject->summary().oversize, 1);
  queueAll(*subject, result);
  write(QStringLiteral("meetings/big.md"), sized(1000));
  EXPECT_EQ(ids(subject->sweep(audience, now)), QStringList{QStringLiteral("BIG")});
}

TEST_F(VaultPublisherTest, DuplicateIdsGoToTheNoteKnownAtItsPathAndMovesFollowTheFile) {
  write(QStringLiteral("meetings/b.md"), note(QStringLiteral("SAME"), QStringLiteral("original")));
  auto subject = publisher();
  queueAll(*subject, subject->sweep(audience, now));
  write(QStringLiteral("meetings/a-copy.md"), note(QStringLiteral("SAME"), QStringLiteral("copy")));
  LogCapture log;
  const auto result = subject->sweep(audience, now);
  ASSERT_EQ(result.shares.size(), 1);
  EXPECT_NE(result.shares[0].noteId, QStringLiteral("SAME"));
  EXPECT_TRUE(result.shares[0].markdown.contains(QStringLiteral("copy")));
  EXPECT_TRUE(log.contains(QStringLiteral("duplicate syncId in")));
  EXPECT_EQ(VaultStore::frontmatterValue(QStringLiteral("syncId"), read(QStringLiteral("meetings/b.md"))), QStringLiteral("SAME"));

  queueAll(*subject, result);
  QDir(vault).rename(QStringLiteral("meetings/b.md"), QStringLiteral("meetings/renamed.md"));
  EXPECT_TRUE(subject->sweep(audience, now).shares.isEmpty());
  EXPECT_EQ(subject->loadIndex().entries.value(QStringLiteral("SAME")).path, QStringLiteral("meetings/renamed.md"));
}

TEST_F(VaultPublisherTest, NotesWithoutFrontMatterAreCountedNotSent) {
  write(QStringLiteral("meetings/plain.md"), QStringLiteral("Just words\n"));
  const auto result = publisher()->sweep(audience, now);
  EXPECT_EQ(result.unidentified, 1);
  EXPECT_EQ(ids(result), QStringList{QStringLiteral("brevio-capabilities")});
}

TEST_F(VaultPublisherTest, OnlyAProvablyMissingFileIsTombstonedAndAFailedTombstoneComesBack) {
  write(QStringLiteral("meetings/a.md"), note(QStringLiteral("A"), QStringLiteral("alpha")));
  write(QStringLiteral("meetings/b.md"), note(QStringLiteral("B"), QStringLiteral("beta")));
  auto subject = publisher();
  queueAll(*subject, subject->sweep(audience, now));

  // A file that exists but is not a note the listing reads is never withdrawn.
  QFile::remove(vault + QStringLiteral("/meetings/b.md"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(vault + QStringLiteral("/meetings/b.md")).constData(), 0600), 0);
  QFile::remove(vault + QStringLiteral("/meetings/a.md"));
  LogCapture log;
  const auto result = subject->sweep(audience, now);
  EXPECT_EQ(result.tombstones, QStringList{QStringLiteral("A")});
  EXPECT_EQ(result.trackedCount, 1);
  EXPECT_TRUE(log.contains(QStringLiteral("the file is there but did not read this sweep")));

  // The pass forgets the tombstone, fails to queue it and restores it.
  subject->forget(result.tombstones);
  EXPECT_FALSE(subject->loadIndex().entries.contains(QStringLiteral("A")));
  subject->restoreTombstones(result.tombstones);
  EXPECT_TRUE(subject->loadIndex().entries.contains(QStringLiteral("A")));
  EXPECT_EQ(subject->sweep(audience, now).tombstones, QStringList{QStringLiteral("A")});

  // A vault that cannot be reached withdraws nothing.
  VaultPublisher elsewhere(slot, vault + QStringLiteral("-unmounted"), {});
  EXPECT_TRUE(elsewhere.sweep(audience, now).tombstones.isEmpty());
}

// As an ordinary user, where modes hold: notes behind a folder that cannot
// be searched (a mode a program changed, a share that dropped) are out of
// reach, not gone; nothing is withdrawn from the phone, the place is said
// once, and the notes are judged again at every sweep.
TEST(VaultPublisherUnreachable, NotesBehindAFolderThatCannotBeSearchedAreNeverTombstoned) {
  const std::optional<QByteArray> seen = test::asOrdinaryUser([](const QString& folder) {
    const QString vault = folder + QStringLiteral("/vault");
    const QString year = vault + QStringLiteral("/meetings/2025");
    if (!test::putFile(year + QStringLiteral("/a.md"), note(QStringLiteral("A"), QStringLiteral("alpha")).toUtf8()) ||
        !test::putFile(vault + QStringLiteral("/meetings/b.md"), note(QStringLiteral("B"), QStringLiteral("beta")).toUtf8()))
      return QByteArray("setup failed");
    const TeamPaths slot{folder + QStringLiteral("/slot/team-sync-personal"), true, {}};
    const QStringList audience{QStringLiteral("phone")};
    const QDateTime now = QDateTime(QDate(2025, 3, 4), QTime(9, 30), QTimeZone::utc());
    VaultPublisher subject(slot, vault, {});
    const auto first = subject.sweep(audience, now);
    subject.confirmEnqueued({QStringLiteral("A"), QStringLiteral("B")});
    QByteArray answer = "shared:" + QByteArray::number(first.shares.size() - 1) + ';';

    ::chmod(QFile::encodeName(year).constData(), 0);
    LogCapture log;
    answer += "unreachable:" + QByteArray::number(subject.sweep(audience, now).tombstones.size()) + ',' +
              QByteArray::number(subject.sweep(audience, now).tombstones.size()) + ';';
    const QStringList lines = log.lines();
    const auto said = std::count_if(lines.begin(), lines.end(),
                                    [](const QString& line) { return line.contains(QStringLiteral("cannot be looked at")); });
    answer += "said:" + QByteArray::number(qint64(said)) + ';';

    ::chmod(QFile::encodeName(year).constData(), 0755);
    QFile::remove(year + QStringLiteral("/a.md"));
    answer += "gone:" + subject.sweep(audience, now).tombstones.join(u',').toUtf8();
    return answer;
  });
  ASSERT_TRUE(seen) << "the child could not run as an ordinary user";
  EXPECT_EQ(*seen, QByteArray("shared:2;unreachable:0,0;said:1;gone:A"));
}

TEST_F(VaultPublisherTest, GoneCheckNamesTheFirstMissingPart) {
  write(QStringLiteral("meetings/2025/a.md"), QStringLiteral("x"));
  using Publisher = VaultPublisher;
  const auto gone = [&](const QString& path) {
    const auto check = Publisher::goneCheck(path, vault);
    return std::holds_alternative<Publisher::Gone>(check) ? std::get<Publisher::Gone>(check).missing : QString();
  };
  EXPECT_EQ(gone(QStringLiteral("meetings/2024/a.md")), QStringLiteral("2024"));
  EXPECT_EQ(gone(QStringLiteral("meetings/2025/b.md")), QStringLiteral("b.md"));
  EXPECT_TRUE(std::holds_alternative<Publisher::StillThere>(Publisher::goneCheck(QStringLiteral("meetings//2025/a.md"), vault)));
  EXPECT_TRUE(std::holds_alternative<Publisher::StillThere>(Publisher::goneCheck(QString(), vault)));
  EXPECT_TRUE(std::holds_alternative<Publisher::CannotTell>(
      Publisher::goneCheck(QStringLiteral("a.md"), vault + QStringLiteral("/meetings/2025/a.md"))));
  EXPECT_TRUE(std::holds_alternative<Publisher::CannotTell>(
      Publisher::goneCheck(QStringLiteral("meetings/2025/a.md/x"), vault)));  // ENOTDIR
  // Behind a link nothing can be told gone: the link is never followed.
  ASSERT_TRUE(QFile::link(QStringLiteral("2025"), vault + QStringLiteral("/meetings/linked")));
  EXPECT_TRUE(std::holds_alternative<Publisher::CannotTell>(
      Publisher::goneCheck(QStringLiteral("meetings/linked/gone.md"), vault)));
}

TEST_F(VaultPublisherTest, EmptyBookkeepingCallsWriteNothing) {
  auto subject = publisher();
  subject->forget({});
  subject->restoreTombstones({});
  subject->markPublished(QStringLiteral("nobody"), QStringLiteral("v"), QStringLiteral("x"));
  EXPECT_FALSE(QFile::exists(subject->indexPath()));
}

TEST_F(VaultPublisherTest, ADamagedIndexIsKeptAsideWithALogLine) {
  const QByteArray damaged = R"({"entries": {"A": {"syncId": "A", "path": "x", "digest": "d", "sharedWith": []}}, "materializedCaptures": []})";
  slot.createRoot();
  QFile file(VaultPublisher(slot, vault, {}).indexPath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(damaged);
  file.close();
  LogCapture log;
  auto subject = publisher();
  EXPECT_TRUE(subject->loadIndex().entries.isEmpty());
  EXPECT_TRUE(log.contains(QStringLiteral("the publish index could not be read; it was kept as")));
  const QStringList aside = QDir(slot.root).entryList({QStringLiteral("personal-publish-index.json.unreadable-*")});
  ASSERT_EQ(aside.size(), 1);
  QFile kept(slot.root + u'/' + aside[0]);
  kept.open(QIODevice::ReadOnly);
  EXPECT_EQ(kept.readAll(), damaged);
}

// ---- What the phone sends -------------------------------------------------

TEST_F(VaultPublisherTest, CapturesLandInTheInboxNamedByDayAndFirstLine) {
  auto subject = publisher();
  const QString capture = QStringLiteral("---\ncreated: 2025-03-04T09:30:12.250Z\n---\n# Call the plumber!\nAbout the sink\n");
  const auto file = test::awaitTask(subject->fileCapture(QStringLiteral("capture-1"), capture, now.addDays(3)));
  const QString day = VaultPublisher::dayStamp(QDateTime(QDate(2025, 3, 4), QTime(9, 30, 12, 250), QTimeZone::utc()));
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, vault + QStringLiteral("/inbox/") + day + QStringLiteral("-call-the-plumber.md"));
  EXPECT_EQ(read(QStringLiteral("inbox/") + day + QStringLiteral("-call-the-plumber.md")), capture);
  const auto second = test::awaitTask(subject->fileCapture(QStringLiteral("capture-2"), capture, now));
  EXPECT_EQ(second, vault + QStringLiteral("/inbox/") + day + QStringLiteral("-call-the-plumber-2.md"));

  EXPECT_FALSE(test::awaitTask(subject->fileCapture(QStringLiteral("capture-1"), capture, now))) << "handled before";
  const auto undated = test::awaitTask(subject->fileCapture(QStringLiteral("capture-3"), QStringLiteral("---\ncreated: soon\n---\n"), now));
  EXPECT_EQ(undated, vault + QStringLiteral("/inbox/") + VaultPublisher::dayStamp(now) + QStringLiteral("-capture.md"));
  EXPECT_EQ(subject->loadIndex().materializedCaptures,
            (QStringList{QStringLiteral("capture-1"), QStringLiteral("capture-2"), QStringLiteral("capture-3")}));
  VaultGit::queue().drain();
  EXPECT_TRUE(git(vault, {QStringLiteral("log"), QStringLiteral("--format=%s")}).contains(QStringLiteral("Capture from iPhone")));
}

TEST_F(VaultPublisherTest, OnlyWellFormedPhoneNotePathsMakeAPhoneMeeting) {
  const auto path = [](const QString& value) {
    return VaultPublisher::phoneNotePath(QStringLiteral("---\nphoneNote: ") + value + QStringLiteral("\n---\n"));
  };
  EXPECT_EQ(path(QStringLiteral("2025/03/2025-03-04-0930-standup.md")), QStringLiteral("2025/03/2025-03-04-0930-standup.md"));
  for (const char* bad : {"2025/3a/x.md", "2025/03/x.txt", "2025/03/.x.md", "2025/03/sub/x.md", "2025//x.md", "/03/x.md"})
    EXPECT_FALSE(path(QString::fromLatin1(bad))) << bad;
  EXPECT_EQ(VaultPublisher::bodyWithoutFrontmatter(QStringLiteral("---\na: 1\n---\n\n  Body\n")), QStringLiteral("Body"));
  EXPECT_EQ(VaultPublisher::bodyWithoutFrontmatter(QStringLiteral("---\nnever closed")), QStringLiteral("---\nnever closed"));
  const auto request = VaultPublisher::deleteRequest(QStringLiteral("---\ntype: delete\ntarget: T\nversion: 7\n---\n"));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->target, QStringLiteral("T"));
  EXPECT_EQ(request->version, QStringLiteral("7"));
  EXPECT_FALSE(VaultPublisher::deleteRequest(QStringLiteral("---\ntype: Delete\ntarget: T\n---\n")));
}

TEST_F(VaultPublisherTest, APhoneMeetingIsNotFiledAgainBesideANoteThatCouldNotBeRead) {
  auto subject = publisher();
  // Larger than a note is read: it may be the meeting's note, filed before.
  const QString unread = write(QStringLiteral("meetings/2025/03/standup.md"), QStringLiteral("---\n"));
  ASSERT_TRUE(QFile::resize(unread, VaultStore::kMaxNoteFileBytes + 1));
  const QString meeting = QStringLiteral("---\nphoneNote: 2025/03/standup.md\nnoteBy: mac\n---\n\n## Transcript\n");
  LogCapture log;
  EXPECT_EQ(test::awaitTask(subject->fileCapture(QStringLiteral("capture-m"), meeting, now)), std::nullopt);
  EXPECT_TRUE(log.contains(QStringLiteral("it is tried again at the next sync")));
  EXPECT_EQ(QDir(vault + QStringLiteral("/meetings/2025/03")).entryList(QDir::Files), QStringList{"standup.md"});
}

TEST_F(VaultPublisherTest, APhoneMeetingIsFiledOnceAndQueuedForItsNoteOnlyWithThePermission) {
  QList<QUrl> queued;
  bool granted = false;
  PhoneNotesAccess access{[] { return BrainKind::Anthropic; }, [&](BrainKind) { return granted; },
                          [&](const QUrl& url) {
                            queued.append(url);
                            return true;
                          }};
  auto subject = publisher(access);
  write(QStringLiteral("meetings/2025/03/standup.md"), note(QStringLiteral("OTHER"), QStringLiteral("someone else")));
  const QString meeting = QStringLiteral("---\nphoneNote: 2025/03/standup.md\nnoteBy: mac\n---\n\n## Transcript\n");
  const auto first = test::awaitTask(subject->fileCapture(QStringLiteral("capture-m"), meeting, now));
  EXPECT_EQ(first, vault + QStringLiteral("/meetings/2025/03/standup-2.md"));
  EXPECT_TRUE(queued.isEmpty());

  granted = true;
  const auto again = test::awaitTask(subject->fileCapture(QStringLiteral("capture-m"), meeting, now));
  EXPECT_EQ(again, first);
  EXPECT_EQ(queued, QList<QUrl>{QUrl::fromLocalFile(*first)});
  EXPECT_EQ(QDir(vault + QStringLiteral("/meetings/2025/03")).entryList(QDir::Files).size(), 2);
  EXPECT_EQ(subject->loadIndex().materializedCaptures, QStringList{QStringLiteral("capture-m")});

  const QString written = QStringLiteral("---\nphoneNote: 2025/03/done.md\nnoteBy: mac\nnotes: done\n---\n");
  ASSERT_TRUE(test::awaitTask(subject->fileCapture(QStringLiteral("capture-d"), written, now)));
  EXPECT_EQ(queued.size(), 1);

  access.queueNote = [](const QUrl&) { return false; };
  auto failing = publisher(access);
  const QString waiting = QStringLiteral("---\nphoneNote: 2025/04/late.md\nnoteBy: mac\n---\n");
  EXPECT_FALSE(test::awaitTask(failing->fileCapture(QStringLiteral("capture-late"), waiting, now)));
  EXPECT_FALSE(failing->loadIndex().materializedCaptures.contains(QStringLiteral("capture-late")));
}

TEST_F(VaultPublisherTest, APhoneDeleteTrashesOnlyTheVersionThePhoneSaw) {
  write(QStringLiteral("meetings/2025/03/a.md"), note(QStringLiteral("A"), QStringLiteral("alpha")));
  write(QStringLiteral("meetings/2025/03/b.md"), note(QStringLiteral("B"), QStringLiteral("beta")));
  write(QStringLiteral(".trash/") + VaultPublisher::dayStamp(now) + QStringLiteral("/a.md"), QStringLiteral("older"));
  git(vault, {QStringLiteral("init"), QStringLiteral("-q")});
  git(vault, {QStringLiteral("add"), QStringLiteral("meetings")});
  git(vault, {QStringLiteral("-c"), QStringLiteral("user.name=T"), QStringLiteral("-c"), QStringLiteral("user.email=t@t"),
              QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("Add")});
  auto subject = publisher();
  queueAll(*subject, subject->sweep(audience, now));
  subject->markPublished(QStringLiteral("A"), QStringLiteral("v1"), read(QStringLiteral("meetings/2025/03/a.md")));
  subject->markPublished(QStringLiteral("B"), QStringLiteral("v1"), read(QStringLiteral("meetings/2025/03/b.md")));

  using Kind = VaultPublisher::DeleteKind;
  EXPECT_EQ(subject->deleteFromPhone(QStringLiteral("capture-x"), QStringLiteral("A"), QStringLiteral("v0"), now)->kind,
            Kind::kept);
  EXPECT_EQ(subject->loadIndex().entries.value(QStringLiteral("A")).digest, QString());
  EXPECT_EQ(ids(subject->sweep(audience, now)), QStringList{QStringLiteral("A")}) << "the phone gets this computer's note back";
  queueAll(*subject, subject->sweep(audience, now));

  write(QStringLiteral("meetings/2025/03/b.md"), note(QStringLiteral("B"), QStringLiteral("beta, edited here")));
  EXPECT_EQ(subject->deleteFromPhone(QStringLiteral("capture-b"), QStringLiteral("B"), QStringLiteral("v1"), now)->kind,
            Kind::kept);
  EXPECT_TRUE(QFile::exists(vault + QStringLiteral("/meetings/2025/03/b.md")));

  const auto trashed = subject->deleteFromPhone(QStringLiteral("capture-a"), QStringLiteral("A"), QStringLiteral("v1"), now);
  ASSERT_TRUE(trashed);
  EXPECT_EQ(trashed->kind, Kind::trashed);
  EXPECT_EQ(trashed->trashedTo, vault + QStringLiteral("/.trash/") + VaultPublisher::dayStamp(now) + QStringLiteral("/a-2.md"));
  EXPECT_FALSE(QFile::exists(vault + QStringLiteral("/meetings/2025/03/a.md")));
  EXPECT_EQ(git(vault, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}), QStringLiteral("Deleted on iPhone"));
  EXPECT_EQ(subject->sweep(audience, now).tombstones, QStringList{QStringLiteral("A")});

  EXPECT_EQ(subject->deleteFromPhone(QStringLiteral("capture-a"), QStringLiteral("A"), QStringLiteral("v1"), now)->kind,
            Kind::alreadyGone);
  EXPECT_EQ(subject->deleteFromPhone(QStringLiteral("capture-n"), QStringLiteral("NONE"), {}, now)->kind, Kind::alreadyGone);
  EXPECT_TRUE(subject->loadIndex().materializedCaptures.contains(QStringLiteral("capture-n")));
}

}  // namespace
}  // namespace brevio
