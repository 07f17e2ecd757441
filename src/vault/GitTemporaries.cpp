#include "vault/GitTemporaries.h"

#include "platform/core/RootedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace brevio {

namespace {

bool isPackTemporary(const QString& name) {
  return name.startsWith(u"tmp_pack_") || name.startsWith(u"tmp_idx_") || name.startsWith(u"tmp_rev_");
}

// A push's quarantine, which receive-pack makes for what it receives until
// its hooks have passed it: "tmp_objdir-incoming-XXXXXX" in today's git,
// "incoming-XXXXXX" in older ones; a bulk checkin's "tmp_objdir-bulk-fsync-*"
// is the same kind of folder.
bool isQuarantine(const QString& name) { return name.startsWith(u"tmp_objdir-") || name.startsWith(u"incoming-"); }

QStringList entriesOf(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool lstatOf(const QString& path, struct stat& info) { return ::lstat(QFile::encodeName(path).constData(), &info) == 0; }

// Size of a plain file, or of every plain file beneath a plain folder.
qint64 bytesAt(const QString& path) {
  struct stat info {};
  if (!lstatOf(path, info)) return 0;
  if (S_ISREG(info.st_mode)) return info.st_size;
  if (!S_ISDIR(info.st_mode)) return 0;
  qint64 total = 0;
  for (const QString& name : entriesOf(path)) total += bytesAt(path + QLatin1Char('/') + name);
  return total;
}

void addLocksBeneath(const QString& folder, QStringList& found) {
  for (const QString& name : entriesOf(folder)) {
    const QString path = folder + QLatin1Char('/') + name;
    struct stat info {};
    if (!lstatOf(path, info)) continue;
    if (S_ISDIR(info.st_mode)) addLocksBeneath(path, found);
    else if (name.endsWith(u".lock")) found.append(path);
  }
}

// The files beneath a folder, links and all, never entering a link.
qsizetype filesBeneath(const QString& folder) {
  qsizetype count = 0;
  for (const QString& name : entriesOf(folder)) {
    const QString path = folder + QLatin1Char('/') + name;
    struct stat info {};
    if (!lstatOf(path, info)) continue;
    count += S_ISDIR(info.st_mode) ? filesBeneath(path) : 1;
  }
  return count;
}

// Ends every process that still holds one of `paths` open: a git cut short
// leaves its helpers (index-pack reads the far side's socket itself) writing
// on. Only the user's own processes can be looked into.
void endWritersOf(const QStringList& paths) {
  if (paths.isEmpty()) return;
  const QString self = QString::number(::getpid());
  QStringList ended;
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (pid == self || pid.isEmpty() || !pid[0].isDigit()) continue;
    const QString fds = QStringLiteral("/proc/") + pid + QStringLiteral("/fd");
    for (const QString& fd : entriesOf(fds)) {
      QString target = QFile::symLinkTarget(fds + QLatin1Char('/') + fd);
      if (target.endsWith(u" (deleted)")) target.chop(10);
      const bool holds = std::any_of(paths.begin(), paths.end(), [&](const QString& path) {
        return target == path || target.startsWith(path + QLatin1Char('/'));
      });
      if (!holds) continue;
      ::kill(pid.toInt(), SIGKILL);
      ended.append(fds);
      break;
    }
  }
  // A process the kernel has ended holds no file any more.
  constexpr int kWaitsForTheEnd = 100;
  for (const QString& fds : ended) {
    for (int wait = 0; wait < kWaitsForTheEnd && !entriesOf(fds).isEmpty(); ++wait) ::usleep(20000);
  }
}

// Named as the kernel names the files its processes hold open.
QString realFolder(const QString& folder) {
  const QString real = QFileInfo(folder).canonicalFilePath();
  return real.isEmpty() ? QDir::cleanPath(folder) : real;
}

}  // namespace

GitTemporaries::GitTemporaries(QString gitDir) : m_gitDir(realFolder(gitDir)) {
  const QStringList existing = current(true);
  m_before = QSet<QString>(existing.begin(), existing.end());
  m_looseRefsBefore = looseRefs();
  m_reflogsBefore = reflogs();
}

qsizetype GitTemporaries::looseRefs() const { return filesBeneath(m_gitDir + QStringLiteral("/refs")); }

qsizetype GitTemporaries::reflogs() const { return filesBeneath(m_gitDir + QStringLiteral("/logs/refs")); }

qsizetype GitTemporaries::refsWrittenSince() const {
  return std::max({qsizetype(0), looseRefs() - m_looseRefsBefore, reflogs() - m_reflogsBefore});
}

QStringList GitTemporaries::current(bool withLooseObjects) const {
  QStringList found;
  const QString objects = m_gitDir + QStringLiteral("/objects");
  for (const QString& name : entriesOf(objects + QStringLiteral("/pack"))) {
    if (isPackTemporary(name)) found.append(objects + QStringLiteral("/pack/") + name);
  }
  for (const QString& name : entriesOf(objects)) {
    const QString path = objects + QLatin1Char('/') + name;
    if (isQuarantine(name) || name.startsWith(u"tmp_obj_")) {
      found.append(path);
    } else if (withLooseObjects && name.size() == 2) {
      for (const QString& loose : entriesOf(path)) {
        if (loose.startsWith(u"tmp_obj_")) found.append(path + QLatin1Char('/') + loose);
      }
    }
  }
  // The index's own lock is the stale-lock rule's to judge.
  for (const QString& name : entriesOf(m_gitDir)) {
    if (name.endsWith(u".lock") && name != u"index.lock") found.append(m_gitDir + QLatin1Char('/') + name);
  }
  addLocksBeneath(m_gitDir + QStringLiteral("/refs"), found);
  return found;
}

qint64 GitTemporaries::bytesWrittenSince() const {
  qint64 total = 0;
  for (const QString& path : current(false)) {
    if (!m_before.contains(path)) total += bytesAt(path);
  }
  return total;
}

void GitTemporaries::removeNew() const {
  QStringList left;
  for (const QString& path : current(true)) {
    if (!m_before.contains(path)) left.append(path);
  }
  endWritersOf(left);
  const RootedFolder repository(m_gitDir);
  for (const QString& path : left) repository.removeTree(path.mid(m_gitDir.size() + 1));
}

}  // namespace brevio
