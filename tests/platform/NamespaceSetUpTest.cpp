// The read-only remount of a shown file keeps the flags the mount beneath it
// is locked with in a user namespace, strict access times among them: a
// remount that dropped one would be refused, and the run could not start.

#include "platform/core/ContainedChild.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brevio {
namespace {

// Only system calls: this runs in a forked child of a threaded process.
bool writeBytes(const char* path, const char* text, std::size_t size) {
  const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) return false;
  const bool written = ::write(descriptor, text, size) == static_cast<ssize_t>(size);
  ::close(descriptor);
  return written;
}

TEST(NamespaceSetUp, AShownFileOnAMountWithLockedFlagsIsMadeReadOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a mount with these flags takes root";
  if (!ContainedChild::namespacesAvailable()) GTEST_SKIP() << "the kernel refuses this user the namespaces";
  const QString folder = test::makeTempFolder(QStringLiteral("strictatime"));
  const QByteArray mountPoint = QFile::encodeName(folder);
  const QByteArray shown = mountPoint + "/shown";
  const QByteArray target = mountPoint + "/config";
  const QString shownPath = QString::fromLocal8Bit(shown);
  const QString targetPath = QString::fromLocal8Bit(target);
  const QByteArray script = "read -r line < '" + target + "' && [ \"$line\" = judged ] && ! (echo x > '" + target + "')";

  // A remount naming any access-time flag sets them all, relative times
  // unless told otherwise.
  const unsigned long flagSets[] = {MS_STRICTATIME | MS_NODIRATIME, MS_STRICTATIME, MS_NOATIME, MS_RELATIME | MS_NODIRATIME};
  for (const unsigned long atime : flagSets) {
    SCOPED_TRACE("access-time flags " + std::to_string(atime));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A mount of the user's own kind, which the namespace then locks.
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_NOSUID | MS_NODEV | atime, "size=1m") != 0 ||
          !writeBytes(shown.constData(), "judged\n", 7) || !writeBytes(target.constData(), "on disk\n", 8)) {
        ::_exit(90);
      }
      // Made as a run makes it, before its fork and once the mount stands:
      // the flags to keep are read of the mount the bind copies.
      ContainedChild::Plan plan;
      plan.ownNamespaces = true;
      plan.binds.append({shownPath, targetPath});
      const ContainedChild contained(std::move(plan));
      const pid_t program = ::fork();
      if (program == 0) {
        contained.enterInChild();
        ::execl("/bin/sh", "sh", "-c", script.constData(), static_cast<char*>(nullptr));
        ::_exit(91);
      }
      int status = 0;
      if (program < 0 || ::waitpid(program, &status, 0) != program || !WIFEXITED(status)) ::_exit(92);
      ::_exit(WEXITSTATUS(status));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), ContainedChild::kNamespaceSetUpFailedExitCode) << "the set-up was refused";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace brevio
