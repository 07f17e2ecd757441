#include "VaultFixture.h"

#include "platform/core/Clock.h"
#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"
#include "vault/VaultStore.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brevio {
namespace {

using test::noteText;
using test::VaultFixture;

class VaultLocation : public ::testing::Test {
 protected:
  VaultLocation() : defaults(test::makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/defaults.json")) {
    UserDefaults::overrideStandard(&defaults);
  }
  ~VaultLocation() override { UserDefaults::overrideStandard(nullptr); }

  void useVault(const QString& path) { defaults.set(QStringLiteral("vaultPath"), path); }
  QStringList list(const char* key) const { return defaults.stringList(QString::fromLatin1(key)); }

  UserDefaults defaults;
  ScopedVirtualClock clock;
};

TEST_F(VaultLocation, RootComesFromTheSettingOrTheHomeFolder) {
  EXPECT_EQ(VaultStore::vaultRoot(), QDir::homePath() + QStringLiteral("/vault"));
  useVault(QString());
  EXPECT_EQ(VaultStore::vaultRoot(), QDir::homePath() + QStringLiteral("/vault"));
  useVault(QStringLiteral("~/Notes/"));
  EXPECT_EQ(VaultStore::vaultRoot(), QDir::homePath() + QStringLiteral("/Notes"));
  useVault(QStringLiteral("/srv/team/../notes"));
  EXPECT_EQ(VaultStore::vaultRoot(), QStringLiteral("/srv/notes"));
}

TEST_F(VaultLocation, RememberKeepsOneEntryPerFolderAndTheFirstDate) {
  VaultFixture a;
  VaultStore::rememberVault(a.root() + QStringLiteral("/"), false);
  const auto since = VaultStore::knownVaultsSince();
  ASSERT_TRUE(since);
  EXPECT_EQ(*since, clock->now());
  clock->advance(std::chrono::hours(5));
  VaultStore::rememberVault(a.root(), true);
  VaultStore::recordPickedVault(a.root());
  VaultStore::forgetKnownVault(a.root());
  EXPECT_EQ(VaultStore::knownVaultsSince(), since);
  EXPECT_EQ(list("knownVaultPaths"), QStringList{});  // forgotten: it is not the current vault
  VaultStore::rememberVault(a.root(), true);
  EXPECT_EQ(list("knownVaultPaths"), QStringList{a.root()});
  EXPECT_EQ(list("knownVaultsWithNotes"), QStringList{a.root()});
}

TEST_F(VaultLocation, PickedEmptyVaultsAreNotReportedMissingUntilTheyGetNotes) {
  VaultFixture current;
  useVault(current.root());
  const QString gone = test::makeTempFolder(QStringLiteral("gone"));
  VaultStore::recordPickedVault(gone);  // no meetings folder: picked empty
  EXPECT_EQ(list("knownVaultsPickedEmpty"), QStringList{gone});
  ASSERT_TRUE(QDir(gone).removeRecursively());
  EXPECT_TRUE(VaultStore::missingKnownVaults().isEmpty());
  EXPECT_EQ(VaultStore::noteTexts(gone, true), QStringList{});

  VaultStore::rememberVault(gone, true);
  EXPECT_EQ(VaultStore::missingKnownVaults(), QStringList{gone});
  EXPECT_EQ(VaultStore::noteTextsOfKnownVaults(), std::nullopt);

  // forgetting ignores the current vault and vaults that are present
  EXPECT_EQ(VaultStore::forgetKnownVaults({current.root(), gone}), QStringList{});
  EXPECT_EQ(list("knownVaultPaths"), QStringList{current.root()});
}

TEST_F(VaultLocation, PickingAFolderWithOnlyAHiddenFileCountsAsContent) {
  VaultFixture picked;
  VaultStore::recordPickedVault(picked.root());
  EXPECT_EQ(list("knownVaultsPickedEmpty"), QStringList{picked.root()});
  picked.write(QStringLiteral("meetings/.keep"), QByteArray());
  VaultStore::recordPickedVault(picked.root());
  EXPECT_EQ(list("knownVaultsPickedEmpty"), QStringList{});
}

TEST_F(VaultLocation, MissingMeansNoSuchFolderOnly) {
  VaultFixture current;
  useVault(current.root());
  VaultFixture fileMeetings;
  fileMeetings.write(QStringLiteral("meetings"), QByteArray("a file"));  // present: stat succeeds
  VaultFixture parent;
  const QString notAFolder = parent.write(QStringLiteral("plain"), QByteArray("x"));  // ENOTDIR
  const QString locked = parent.path(QStringLiteral("locked/vault"));
  QDir().mkpath(locked + QStringLiteral("/meetings"));
  // A stat that fails for another reason, whoever runs the test: a link loop.
  ASSERT_TRUE(QFile::link(parent.path(QStringLiteral("loop")), parent.path(QStringLiteral("loop"))));
  const QString looping = parent.path(QStringLiteral("loop/vault"));
  for (const QString& path : {fileMeetings.root(), notAFolder, locked, looping}) VaultStore::rememberVault(path, true);
  QFile::setPermissions(parent.path(QStringLiteral("locked")), QFileDevice::Permissions());
  const QStringList missing = VaultStore::missingKnownVaults();
  QFile::setPermissions(parent.path(QStringLiteral("locked")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                     QFileDevice::ExeOwner);
  // a meetings entry that is a file is present; a folder we may not enter,
  // or cannot resolve, is not missing
  EXPECT_EQ(missing, QStringList{notAFolder});
  EXPECT_EQ(VaultStore::forgetKnownVaults({looping, notAFolder}), QStringList{});
  EXPECT_TRUE(list("knownVaultPaths").contains(looping));
}

// A folder remembered with notes before the devices of folders were
// recorded: empty, it may be the mount point of a drive not mounted, and is
// missing; with anything in it, it is there, and from its first look with
// notes in it its device is known.
TEST_F(VaultLocation, AFolderRememberedWithNotesBeforeDevicesWereIsMissingOnlyWhenEmpty) {
  VaultFixture current;
  useVault(current.root());
  const QString older = test::makeTempFolder(QStringLiteral("older"));
  defaults.set(QStringLiteral("knownVaultPaths"), QStringList{older});
  defaults.set(QStringLiteral("knownVaultsWithNotes"), QStringList{older});
  EXPECT_EQ(VaultStore::missingKnownVaults(), QStringList{older});
  ASSERT_TRUE(test::putFile(older + QStringLiteral("/meetings/2026/03/a.md"), "a"));
  EXPECT_EQ(VaultStore::missingKnownVaults(), QStringList{});
  VaultStore::noticeHeldNotes(older);
  ASSERT_TRUE(QDir(older + QStringLiteral("/meetings")).removeRecursively());
  EXPECT_EQ(VaultStore::missingKnownVaults(), QStringList{}) << "emptied on the device its notes were seen on";
}

// A folder of the same drive bind-mounted on the notes folder, then
// unmounted, leaves the empty mount point: that is the notes folder gone,
// never a folder the next note goes into. Mounts are made in a mount
// namespace of this thread's own, which needs root.
TEST_F(VaultLocation, AnUnmountedBindMountOfTheSameDriveCountsAsGone) {
  const int outer = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(outer, 0);
  if (::unshare(CLONE_NEWNS) != 0) {
    ::close(outer);
    GTEST_SKIP() << "no mount namespace of its own for this user (" << std::strerror(errno) << "): a bind mount needs root";
  }
  ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
  VaultFixture current;
  useVault(current.root());
  const QString drive = test::makeTempFolder(QStringLiteral("drive"));
  const QString notes = test::makeTempFolder(QStringLiteral("point"));
  ASSERT_TRUE(test::putFile(drive + QStringLiteral("/meetings/2026/03/a.md"), "a"));
  ASSERT_EQ(::mount(QFile::encodeName(drive).constData(), QFile::encodeName(notes).constData(), nullptr, MS_BIND, nullptr),
            0)
      << std::strerror(errno);
  VaultStore::rememberVault(notes, true);
  const bool goneWhileMounted = VaultStore::folderIsGone(notes);
  ASSERT_EQ(::umount2(QFile::encodeName(notes).constData(), 0), 0) << std::strerror(errno);
  const bool goneOnceUnmounted = VaultStore::folderIsGone(notes);
  const QStringList missing = VaultStore::missingKnownVaults();
  EXPECT_EQ(::setns(outer, CLONE_NEWNS), 0) << std::strerror(errno);
  ::close(outer);
  EXPECT_FALSE(goneWhileMounted);
  EXPECT_TRUE(goneOnceUnmounted) << "the empty mount point is on the same drive the notes were seen on";
  EXPECT_EQ(missing, QStringList{notes});
}

TEST_F(VaultLocation, NoteTextsOfEveryKnownVault) {
  VaultFixture current;
  useVault(current.root());
  current.write(QStringLiteral("meetings/a.md"), QByteArray("A\r\n"));
  current.write(QStringLiteral("meetings/x/b.md"), QByteArray("B"));
  current.write(QStringLiteral("meetings/c.MD"), QByteArray("C"));
  VaultFixture other;
  other.write(QStringLiteral("meetings/d.md"), QByteArray("D"));
  VaultStore::rememberVault(other.root(), true);

  const auto texts = VaultStore::noteTextsOfKnownVaults();
  ASSERT_TRUE(texts);
  EXPECT_EQ(*texts, (QStringList{"D", "A\n", "B"}));
  EXPECT_EQ(list("knownVaultPaths"), (QStringList{other.root(), current.root()}));

  // one unreadable note makes the whole answer none
  QDir().mkpath(other.path(QStringLiteral("meetings/folder.md")));
  LogCapture log;
  EXPECT_EQ(VaultStore::noteTextsOfKnownVaults(), std::nullopt);
  EXPECT_TRUE(log.contains(QStringLiteral("sweep: unreadable note, judging nothing: <private>")));
}

// CTest runs every test in its own process, so the once-per-process step has
// not run yet here.
TEST_F(VaultLocation, AllNotesRestrictsTheMeetingsFolderOnce) {
  VaultFixture current;
  useVault(current.root());
  const QString note = current.write(QStringLiteral("meetings/2026/a.md"), noteText({QStringLiteral("title: A")}));
  QFile::setPermissions(note, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  const auto notes = VaultStore::allNotes();
  ASSERT_EQ(notes.size(), 1);
  EXPECT_EQ(notes.first().title, QStringLiteral("A"));
  EXPECT_EQ(permissionBits(note), 0600);
  EXPECT_EQ(permissionBits(current.meetings()), 0700);
  EXPECT_EQ(permissionBits(current.meetings() + QStringLiteral("/2026")), 0700);
  QFile::setPermissions(note, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  VaultStore::allNotes();
  EXPECT_EQ(permissionBits(note), 0604);
}

}  // namespace
}  // namespace brevio
