#include "vault/VaultRoom.h"

#include "platform/core/FileSafety.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"
#include "vault/VaultStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace brevio {
namespace {

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

TEST(VaultRoom, AMissingNotesFolderIsMadeOwnerOnlyAndOpened) {
  const QString vault = test::makeTempFolder(QStringLiteral("home")) + QStringLiteral("/vault");
  const VaultRoom opened = openVaultRoom(vault);
  EXPECT_TRUE(opened.problem.isEmpty()) << opened.problem.toStdString();
  EXPECT_TRUE(opened.made);
  ASSERT_TRUE(opened.room.isOpen());
  EXPECT_EQ(permissionBits(vault), 0700);
  EXPECT_TRUE(opened.room.write(QStringLiteral("meetings/a.md"), "a", 0600).ok);

  const VaultRoom again = openVaultRoom(vault);
  EXPECT_FALSE(again.made);
  EXPECT_TRUE(again.room.isOpen());
}

TEST(VaultRoom, AFolderThatCannotBeMadeIsNamedWithWhyAndWhatToDoAndAnnounced) {
  const QString home = test::makeTempFolder(QStringLiteral("home"));
  ASSERT_TRUE(test::putFile(home + QStringLiteral("/vault"), "mine"));
  QStringList announced;
  QObject context;
  NotificationCenter::shared().observe(QLatin1String(kVaultFolderUnavailable), &context,
                                       [&](const QVariant& sentence) { announced << sentence.toString(); });
  const VaultRoom opened = openVaultRoom(home + QStringLiteral("/vault"));
  EXPECT_FALSE(opened.room.isOpen());
  EXPECT_FALSE(opened.problem.isEmpty());
  EXPECT_EQ(announced, QStringList{opened.problem});
  EXPECT_EQ(test::fileBytes(home + QStringLiteral("/vault")), QByteArray("mine"));
}

TEST(VaultRoom, TheSentenceNamesTheFolderWhatStandsInItsWayAndWhatToDo) {
  const QString home = QStringLiteral("/home/ana");
  const QString vault = home + QStringLiteral("/vault");
  struct Case {
    MadeFolder made;
    QStringList says;
  };
  const QList<Case> cases = {
      {{MadeFolder::State::failed, ENOTDIR, vault}, {"~/vault", "a file stands in its place", reason(ENOTDIR), "Move it aside"}},
      {{MadeFolder::State::failed, ENOTDIR, home}, {"“~” above it is a file", reason(ENOTDIR)}},
      {{MadeFolder::State::failed, ENOENT, vault, true}, {"a link to nothing", reason(ENOENT), "Move it aside"}},
      {{MadeFolder::State::failed, ENOENT, vault, false}, {"~/vault: " + reason(ENOENT), "Choose another folder"}},
      {{MadeFolder::State::failed, EACCES, home}, {"“~” can't be written to", reason(EACCES), "Give yourself access"}},
      {{MadeFolder::State::failed, EROFS, vault}, {"a drive that can't be written to", reason(EROFS), "a drive you can write to"}},
      {{MadeFolder::State::failed, ENOSPC, vault}, {reason(ENOSPC), "Free some space"}},
  };
  for (const Case& c : cases) {
    const QString sentence = vaultFolderProblem(vault, c.made, home);
    for (const QString& part : c.says) EXPECT_TRUE(sentence.contains(part)) << sentence.toStdString() << " / " << part.toStdString();
    EXPECT_TRUE(sentence.startsWith(QStringLiteral("Tavlin can't keep notes in ~/vault: "))) << sentence.toStdString();
    EXPECT_TRUE(sentence.endsWith(QStringLiteral("then try again."))) << sentence.toStdString();
    EXPECT_TRUE(sentence.contains(QStringLiteral("Settings › Notes"))) << sentence.toStdString();
  }
}

// The record of which folders held notes, as the app keeps it.
class KnownNotesFolders : public ::testing::Test {
 protected:
  KnownNotesFolders() : defaults(test::makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/defaults.json")) {
    UserDefaults::overrideStandard(&defaults);
  }
  ~KnownNotesFolders() override { UserDefaults::overrideStandard(nullptr); }

  // A folder the pipeline wrote a note into, as after a first meeting.
  QString folderThatHeldNotes() {
    const QString vault = home + QStringLiteral("/Notes");
    const VaultRoom opened = openVaultRoom(vault);
    EXPECT_TRUE(opened.room.write(QStringLiteral("meetings/2026/03/a.md"), "a", 0600).ok);
    VaultStore::rememberVault(vault, true);
    return vault;
  }

  UserDefaults defaults;
  QString home = test::makeTempFolder(QStringLiteral("home"));
};

TEST_F(KnownNotesFolders, AFolderThatHeldNotesAndIsGoneIsNeverMadeAgainButSaysWhereItWasExpected) {
  const QString vault = folderThatHeldNotes();
  ASSERT_TRUE(QFile::rename(vault, home + QStringLiteral("/unplugged")));  // its drive is taken away
  QStringList announced;
  QObject context;
  NotificationCenter::shared().observe(QLatin1String(kVaultFolderUnavailable), &context,
                                       [&](const QVariant& sentence) { announced << sentence.toString(); });

  const VaultRoom opened = openVaultRoom(vault);
  EXPECT_FALSE(QFileInfo::exists(vault)) << "the folder was made again, empty";
  EXPECT_TRUE(opened.notesGone);
  EXPECT_FALSE(opened.made);
  EXPECT_TRUE(opened.problem.contains(QStringLiteral("is not there: is its drive connected?"))) << opened.problem.toStdString();
  EXPECT_TRUE(opened.problem.contains(QStringLiteral("Settings › Notes"))) << opened.problem.toStdString();
  EXPECT_EQ(announced, QStringList{opened.problem});
  EXPECT_EQ(notesFolderAbsence(vault, QDir::homePath()), opened.problem);

  // Back (the drive connected again): written into as ever.
  ASSERT_TRUE(QFile::rename(home + QStringLiteral("/unplugged"), vault));
  const VaultRoom back = openVaultRoom(vault);
  EXPECT_TRUE(back.problem.isEmpty()) << back.problem.toStdString();
  EXPECT_FALSE(back.notesGone);
  EXPECT_EQ(notesFolderAbsence(vault, home), std::nullopt);
}

// The notes folder is a drive's mount point (here: the path is a link the
// test points at one device, then at another, as a mount over the path
// would switch it). Unmounted, an empty folder on the root disk stands in
// its place: it is not written into.
TEST_F(KnownNotesFolders, AnEmptyMountPointOnAnotherDeviceWhereNotesWereIsNotWrittenInto) {
  const QString drive = home + QStringLiteral("/drive");
  ASSERT_TRUE(QDir().mkpath(drive + QStringLiteral("/meetings/2026/03")));
  ASSERT_TRUE(test::putFile(drive + QStringLiteral("/meetings/2026/03/a.md"), "a"));
  // Another device than the test's temporary folder's.
  const QTemporaryDir mountPoint(QStringLiteral("/dev/shm/tavlin-mount-point-XXXXXX"));
  ASSERT_TRUE(mountPoint.isValid());
  const QString rootDisk = mountPoint.path();
  struct stat onDrive {}, onRootDisk {};
  ASSERT_EQ(::stat(QFile::encodeName(drive).constData(), &onDrive), 0);
  ASSERT_EQ(::stat(QFile::encodeName(rootDisk).constData(), &onRootDisk), 0);
  if (onDrive.st_dev == onRootDisk.st_dev) GTEST_SKIP() << "/dev/shm is on the same device as the temporary folder";
  const QString vault = home + QStringLiteral("/Notes");
  ASSERT_TRUE(QFile::link(drive, vault));
  VaultStore::rememberVault(vault, false);  // the launch sees the folder, notes in it

  ASSERT_TRUE(QFile::remove(vault));
  ASSERT_TRUE(QFile::link(rootDisk, vault));  // unmounted: the empty mount point
  const VaultRoom opened = openVaultRoom(vault);
  EXPECT_TRUE(opened.notesGone);
  EXPECT_TRUE(opened.problem.contains(QStringLiteral("is not there: is its drive connected?"))) << opened.problem.toStdString();
  EXPECT_EQ(QDir(rootDisk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});

  // The same folder with a file in it is not a mount point left empty.
  ASSERT_TRUE(test::putFile(rootDisk + QStringLiteral("/todo.txt"), "mine"));
  EXPECT_FALSE(openVaultRoom(vault).notesGone);
}

// A folder that is there is the user's as it is now: one whose meetings
// folder was renamed, or whose last note was deleted, gets its meetings
// folder made again with the next note, as at first.
TEST_F(KnownNotesFolders, AFolderThatIsThereWithoutItsMeetingsFolderIsWrittenIntoAgain) {
  for (const bool renamed : {true, false}) {
    const QString vault = folderThatHeldNotes();
    const QString meetings = vault + QStringLiteral("/meetings");
    if (renamed) ASSERT_TRUE(QFile::rename(meetings, vault + QStringLiteral("/old meetings")));
    else ASSERT_TRUE(QDir(meetings).removeRecursively());
    const VaultRoom opened = openVaultRoom(vault);
    EXPECT_FALSE(opened.notesGone) << renamed;
    EXPECT_TRUE(opened.problem.isEmpty()) << opened.problem.toStdString();
    EXPECT_EQ(notesFolderAbsence(vault, home), std::nullopt) << renamed;
    EXPECT_TRUE(opened.room.write(QStringLiteral("meetings/2026/04/b.md"), "b", 0600).ok) << renamed;
    EXPECT_EQ(VaultStore::missingKnownVaults(), QStringList{}) << renamed;
    ASSERT_TRUE(QDir(vault).removeRecursively());
    VaultStore::forgetKnownVault(vault);
  }
}

// A folder of notes the app never wrote into (cloned, synced in, or an
// older one) is known to hold notes from the first look at it: renamed away,
// as an unplugged drive leaves its path, it is not made again, empty.
TEST_F(KnownNotesFolders, AFolderFoundHoldingNotesIsNeverMadeAgainOnceGone) {
  struct Row {
    const char* what;
    QStringList files;
    bool repository;
    bool heldNotes;
  };
  const QList<Row> rows = {
      {"cloned", {"meetings/2026/03/standup.md"}, true, true},
      {"synced in", {"meetings/2026/03/standup.md"}, false, true},
      {"a repository only", {}, true, true},
      {"a note deep down", {"meetings/2025/12/31/late.md"}, false, true},
      {"no note, only other files", {"todo.txt", "meetings/draft.txt"}, false, false},
  };
  int index = 0;
  for (const Row& row : rows) {
    const QString vault = home + QStringLiteral("/Notes-%1").arg(index);
    const QString away = home + QStringLiteral("/away-%1").arg(index++);
    ASSERT_TRUE(QDir().mkpath(vault));
    for (const QString& file : row.files) ASSERT_TRUE(test::putFile(vault + u'/' + file, "x"));
    if (row.repository) {
      ASSERT_TRUE(QDir().mkpath(vault + QStringLiteral("/.git/objects")));
    }
    EXPECT_EQ(notesFolderAbsence(vault, home), std::nullopt) << row.what;  // the first look
    EXPECT_EQ(VaultStore::heldNotes(vault), row.heldNotes) << row.what;

    ASSERT_TRUE(QFile::rename(vault, away));
    const VaultRoom opened = openVaultRoom(vault);
    EXPECT_EQ(opened.notesGone, row.heldNotes) << row.what;
    EXPECT_EQ(QFileInfo::exists(vault), !row.heldNotes) << row.what << ": made again or not";
    if (opened.made) {
      ASSERT_TRUE(QDir(vault).removeRecursively());
    }
    // Back in its place.
    ASSERT_TRUE(QFile::rename(away, vault)) << row.what;
    EXPECT_FALSE(openVaultRoom(vault).notesGone) << row.what;
  }
}

TEST_F(KnownNotesFolders, AFolderThatNeverHeldNotesIsMadeAsForANewUser) {
  const QString fresh = home + QStringLiteral("/vault");
  EXPECT_EQ(notesFolderAbsence(fresh, home),
            QStringLiteral("The notes folder ~/vault does not exist yet: Tavlin makes it when it saves your first note."));
  VaultStore::rememberVault(fresh, false);  // known (the launch's sweep remembers it), never written into
  VaultStore::recordPickedVault(fresh);
  const VaultRoom opened = openVaultRoom(fresh);
  EXPECT_TRUE(opened.problem.isEmpty()) << opened.problem.toStdString();
  EXPECT_TRUE(opened.made);
  EXPECT_FALSE(opened.notesGone);
  EXPECT_EQ(notesFolderAbsence(fresh, home), std::nullopt);
}

TEST(VaultRoom, TheMeetingsSentenceSaysWhereTheMeetingWaits) {
  const QString sentence = notesGoneProblem(QStringLiteral("/home/ana/Notes"), QStringLiteral("/home/ana"), NotesGoneFor::meeting);
  EXPECT_TRUE(sentence.startsWith(QStringLiteral("~/Notes is not there: is its drive connected? Tavlin keeps this meeting")))
      << sentence.toStdString();
  EXPECT_TRUE(sentence.contains(QStringLiteral("until the folder is back. Connect the drive, then try again.")))
      << sentence.toStdString();
}

}  // namespace
}  // namespace brevio
