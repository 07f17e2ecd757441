#include "platform/core/MadeFolder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brevio {
namespace {

using State = MadeFolder::State;

constexpr uid_t kOrdinaryUser = 65534;  // "nobody": a user with no rights of its own

int modeOf(const QString& path) {
  struct stat status {};
  if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return -1;
  return int(status.st_mode & 07777);
}

bool isLink(const QString& path) { return QFileInfo(path).isSymLink(); }

void link(const QString& target, const QString& at) {
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
}

struct Case {
  const char* name;
  std::function<void(const QString& root)> prepare;
  QString path;     // relative to the case's root
  State state;
  int error;        // when it fails
  QString blocker;  // relative to the root, when it fails
  bool blockerIsLink = false;
};

TEST(MadeFolder, MakesOnlyAMissingFolderAndNamesWhatStandsInTheWay) {
  const QList<Case> cases = {
      {"missing", [](const QString&) {}, "vault", State::made, 0, {}},
      {"missing with its parents", [](const QString&) {}, "a/b/vault", State::made, 0, {}},
      {"there already", [](const QString& root) { QDir().mkpath(root + "/vault"); }, "vault", State::present, 0, {}},
      {"a link the user made to a folder",
       [](const QString& root) {
         QDir().mkpath(root + "/elsewhere");
         link(root + "/elsewhere", root + "/vault");
       },
       "vault", State::present, 0, {}},
      {"a file in its place", [](const QString& root) { test::putFile(root + "/vault", "mine"); }, "vault",
       State::failed, ENOTDIR, "vault"},
      {"a file above it", [](const QString& root) { test::putFile(root + "/a", "mine"); }, "a/b/vault", State::failed,
       ENOTDIR, "a"},
      {"a link to nothing in its place", [](const QString& root) { link(root + "/target", root + "/vault"); }, "vault",
       State::failed, ENOENT, "vault", true},
      {"a link to nothing above it", [](const QString& root) { link(root + "/target", root + "/a"); }, "a/vault",
       State::failed, ENOENT, "a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString root = test::makeTempFolder(QStringLiteral("made"));
    c.prepare(root);
    const MadeFolder made = makeFolderIfMissing(root + u'/' + c.path);
    EXPECT_EQ(made.state, c.state);
    if (c.state == State::failed) {
      EXPECT_EQ(made.error, c.error) << std::strerror(made.error);
      EXPECT_EQ(made.blocker, root + u'/' + c.blocker);
      EXPECT_EQ(made.blockerIsLink, c.blockerIsLink);
    } else {
      EXPECT_TRUE(QFileInfo(root + u'/' + c.path).isDir());
    }
    // A link is never followed: nothing is made where one points.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/target")));
  }
  // A file system that makes no folders answers "missing" under a folder
  // that is there: the folder itself is named, with no link in its way.
  const MadeFolder proc = makeFolderIfMissing(QStringLiteral("/proc/tavlin-notes"));
  EXPECT_EQ(proc.state, State::failed);
  EXPECT_EQ(proc.error, ENOENT) << std::strerror(proc.error);
  EXPECT_EQ(proc.blocker, QStringLiteral("/proc/tavlin-notes"));
  EXPECT_FALSE(proc.blockerIsLink);
}

TEST(MadeFolder, EveryFolderItMakesIsTheOwnersAloneAndOneThereKeepsItsMode) {
  const QString root = test::makeTempFolder(QStringLiteral("made"));
  ASSERT_EQ(makeFolderIfMissing(root + QStringLiteral("/a/b/vault")).state, State::made);
  for (const QString& level : {QStringLiteral("/a"), QStringLiteral("/a/b"), QStringLiteral("/a/b/vault")})
    EXPECT_EQ(modeOf(root + level), 0700) << level.toStdString();

  QDir().mkpath(root + QStringLiteral("/shared"));
  ASSERT_EQ(::chmod(QFile::encodeName(root + QStringLiteral("/shared")).constData(), 0755), 0);
  EXPECT_EQ(makeFolderIfMissing(root + QStringLiteral("/shared")).state, State::present);
  EXPECT_EQ(modeOf(root + QStringLiteral("/shared")), 0755);
  EXPECT_FALSE(isLink(root + QStringLiteral("/shared")));
}

// What the call answers when an ordinary user makes it: the test itself,
// or a child dropped to an ordinary user when the test runs as root (for
// whom no mode bit counts).
MadeFolder asOrdinaryUser(const QString& path) {
  if (::geteuid() != 0) return makeFolderIfMissing(path);
  int channel[2];
  if (::pipe(channel) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    int answer[2] = {-1, 0};
    if (::setgroups(0, nullptr) == 0 && ::setresgid(kOrdinaryUser, kOrdinaryUser, kOrdinaryUser) == 0 &&
        ::setresuid(kOrdinaryUser, kOrdinaryUser, kOrdinaryUser) == 0) {
      const MadeFolder made = makeFolderIfMissing(path);
      answer[0] = int(made.state);
      answer[1] = made.error;
    }
    const ssize_t written = ::write(channel[1], answer, sizeof answer);
    ::_exit(written == ssize_t(sizeof answer) ? 0 : 1);
  }
  ::close(channel[1]);
  int answer[2] = {-1, 0};
  const ssize_t read = child > 0 ? ::read(channel[0], answer, sizeof answer) : -1;
  ::close(channel[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  if (read != ssize_t(sizeof answer) || answer[0] < 0) return {State::failed, -1, QString()};
  return {State(answer[0]), answer[1], QString()};
}

// Folders an ordinary user reaches: below /tmp, owned by that user when the
// test is root.
QString ordinaryUsersFolder(QTemporaryDir& temporary) {
  const QString root = temporary.path();
  ::chmod(QFile::encodeName(root).constData(), 0755);
  if (::geteuid() == 0) (void)::chown(QFile::encodeName(root).constData(), kOrdinaryUser, kOrdinaryUser);
  return root;
}

void makeOwnedFolder(const QString& path, int mode) {
  ASSERT_TRUE(QDir().mkpath(path));
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kOrdinaryUser, kOrdinaryUser), 0);
  }
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

TEST(MadeFolder, AnOrdinaryUserIsToldWhyAndNothingIsMadeOverAFolderItCannotReach) {
  QTemporaryDir temporary(QStringLiteral("/tmp/made-XXXXXX"));
  ASSERT_TRUE(temporary.isValid());
  const QString root = ordinaryUsersFolder(temporary);

  // A parent without write permission: the folder cannot be made.
  makeOwnedFolder(root + QStringLiteral("/locked"), 0555);
  const MadeFolder locked = asOrdinaryUser(root + QStringLiteral("/locked/vault"));
  EXPECT_EQ(locked.state, State::failed);
  EXPECT_EQ(locked.error, EACCES) << std::strerror(locked.error);
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/locked/vault")));

  // A folder that is there but cannot be reached is not missing: it is
  // left as it is, not made again.
  makeOwnedFolder(root + QStringLiteral("/closed/vault"), 0700);
  ::chmod(QFile::encodeName(root + QStringLiteral("/closed")).constData(), 0000);
  const MadeFolder closed = asOrdinaryUser(root + QStringLiteral("/closed/vault"));
  EXPECT_EQ(closed.state, State::failed);
  EXPECT_EQ(closed.error, EACCES) << std::strerror(closed.error);
  ::chmod(QFile::encodeName(root + QStringLiteral("/closed")).constData(), 0700);
  EXPECT_EQ(modeOf(root + QStringLiteral("/closed/vault")), 0700);

  // And where the user may write, the user's own folder is made.
  const MadeFolder own = asOrdinaryUser(root + QStringLiteral("/mine/vault"));
  EXPECT_EQ(own.state, State::made) << std::strerror(own.error);
  EXPECT_EQ(modeOf(root + QStringLiteral("/mine/vault")), 0700);
}

}  // namespace
}  // namespace brevio
