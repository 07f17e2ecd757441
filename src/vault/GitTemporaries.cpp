#include "vault/GitTemporaries.h"

#include "platform/core/RootedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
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

// The paths of the files beneath a folder, links among them, never entering a link.
void addFilesBeneath(const QString& folder, QStringList& found) {
  for (const QString& name : entriesOf(folder)) {
    const QString path = folder + QLatin1Char('/') + name;
    struct stat info {};
    if (!lstatOf(path, info)) continue;
    if (S_ISDIR(info.st_mode)) addFilesBeneath(path, found);
    else found.append(path);
  }
}

void addLocksBeneath(const QString& folder, QStringList& found) {
  QStringList files;
  addFilesBeneath(folder, files);
  for (const QString& path : files) {
    if (path.endsWith(u".lock")) found.append(path);
  }
}

QJsonArray jsonOf(const QSet<QString>& paths) {
  QJsonArray array;
  for (const QString& path : paths) array.append(path);
  return array;
}

QSet<QString> pathsOf(const QJsonArray& array) {
  QSet<QString> paths;
  for (const QJsonValue& value : array) paths.insert(value.toString());
  return paths;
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

// The places other processes work in now: the files they hold open, their
// working folders, and the quarantine folder a push's receiving side names
// in its environment. By the time a run's leftovers are removed, every
// process of the run has ended with it (its reaper ends all it started), so
// whatever holds a new temporary is someone else's git at work there, the
// user's own push from a terminal or another clone's into a shared
// repository: its files are left to it, and nobody is signalled. Only the
// user's own processes can be looked into; a listing is read, never acted
// on beyond that.
QStringList placesInUse() {
  QStringList places;
  const QString self = QString::number(::getpid());
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (pid == self || pid.isEmpty() || !pid[0].isDigit()) continue;
    const QString process = QStringLiteral("/proc/") + pid;
    const QString fds = process + QStringLiteral("/fd");
    QStringList targets{QFile::symLinkTarget(process + QStringLiteral("/cwd"))};
    for (const QString& fd : entriesOf(fds)) targets.append(QFile::symLinkTarget(fds + QLatin1Char('/') + fd));
    QFile environment(process + QStringLiteral("/environ"));
    if (environment.open(QIODevice::ReadOnly)) {
      for (const QByteArray& variable : environment.read(1 << 20).split('\0')) {
        if (variable.startsWith("GIT_QUARANTINE_PATH=")) targets.append(QFile::decodeName(variable.mid(20)));
      }
    }
    for (QString& target : targets) {
      if (target.endsWith(u" (deleted)")) target.chop(10);
      if (!target.isEmpty()) places.append(target);
    }
  }
  return places;
}

bool inUse(const QString& path, const QStringList& places) {
  return std::any_of(places.begin(), places.end(), [&](const QString& place) {
    return place == path || place.startsWith(path + QLatin1Char('/'));
  });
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

QJsonObject GitTemporaries::toJson() const {
  return {{QStringLiteral("gitDir"), m_gitDir}, {QStringLiteral("temporaries"), jsonOf(m_before)}};
}

std::optional<GitTemporaries> GitTemporaries::fromJson(const QJsonObject& json) {
  GitTemporaries noted;
  noted.m_gitDir = json.value(QStringLiteral("gitDir")).toString();
  if (!QDir::isAbsolutePath(noted.m_gitDir) || realFolder(noted.m_gitDir) != noted.m_gitDir) return std::nullopt;
  noted.m_before = pathsOf(json.value(QStringLiteral("temporaries")).toArray());
  return noted;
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
  if (left.isEmpty()) return;
  const QStringList places = placesInUse();
  const RootedFolder repository(m_gitDir);
  for (const QString& path : left) {
    if (!inUse(path, places)) repository.removeTree(path.mid(m_gitDir.size() + 1));
  }
}

}  // namespace brevio
