#include "platform/core/ProcessTemporaryFolders.h"

#include "platform/core/Log.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcTemporaryFolders, "Files")

namespace {

bool processAlive(qint64 pid) {
  if (pid <= 0 || pid != qint64(pid_t(pid))) return false;
  // Another user's process answers that it may not be signalled: it lives.
  return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

// The process the folder's name gives, or 0 when it is not named as one of
// `prefix`'s folders.
qint64 makerOf(const QString& name, const QString& prefix) {
  if (!name.startsWith(prefix + QLatin1Char('-'))) return 0;
  static const QRegularExpression rest(QStringLiteral("^([1-9][0-9]{0,9})-[A-Za-z0-9]{6,}$"));
  const QRegularExpressionMatch match = rest.match(name.mid(prefix.size() + 1));
  return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// A folder of this user's, not a link to one.
bool ownFolder(const QString& path) {
  struct stat status {};
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == ::getuid();
}

}  // namespace

QStringList processTemporaryFolderPrefixes() {
  return {QLatin1String(kGitRunFolderPrefix), QLatin1String(kNamespaceProbeFolderPrefix),
          QLatin1String(kDecodedRecordingFolderPrefix)};
}

QString processTemporaryFolderTemplate(const QString& prefix) {
  return QDir::tempPath() + QLatin1Char('/') + prefix + QLatin1Char('-') +
         QString::number(::getpid()) + QStringLiteral("-XXXXXX");
}

int removeTemporaryFoldersOfEndedProcesses(const QStringList& prefixes, const QString& folder) {
  const QDir under(folder);
  QStringList patterns;
  for (const QString& prefix : prefixes) patterns << prefix + QStringLiteral("-*");
  int removed = 0;
  for (const QString& name : under.entryList(patterns, QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString path = under.filePath(name);
    qint64 maker = 0;
    for (const QString& prefix : prefixes)
      if (!maker) maker = makerOf(name, prefix);
    if (maker == 0 || processAlive(maker) || !ownFolder(path)) continue;
    if (QDir(path).removeRecursively()) {
      ++removed;
    } else {
      qCWarning(lcTemporaryFolders).noquote()
          << QStringLiteral("the temporary folder %1 of an ended run of the app could not be removed").arg(path);
    }
  }
  if (removed > 0)
    qCInfo(lcTemporaryFolders).noquote()
        << QStringLiteral("removed %1 temporary folder(s) that runs of the app ended by a crash or a kill left behind")
               .arg(removed);
  return removed;
}

}  // namespace brevio
