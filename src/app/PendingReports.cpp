#include "app/PendingReports.h"

#include "app/CrashReporter.h"
#include "platform/core/AppPaths.h"
#include "platform/core/Clock.h"
#include "platform/core/FileSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace brevio {

PendingReports PendingReports::standard() { return {appDataFolder() + QStringLiteral("/pending-reports")}; }

QMutex& PendingReports::lock() {
  static QMutex mutex;
  return mutex;
}

void PendingReports::write(const QString& kind, const QByteArray& data) const {
  if (CrashReporter::storedConsent() == CrashReporter::Consent::Declined) return;
  makeOwnerOnlyFolder(dir);
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
  const QString name =
      QStringLiteral("%1-%2-%3.json").arg(Clock::shared().now().toMSecsSinceEpoch()).arg(kind, id);
  writeFileAtomically(dir + QLatin1Char('/') + name, data);

  QStringList files = list();
  if (files.size() <= kLimit) return;
  // Reports the server already refused once go first, then the oldest.
  std::stable_partition(files.begin(), files.end(), [](const QString& f) { return f.endsWith(QStringLiteral("-r.json")); });
  for (qsizetype i = 0; i < files.size() - kLimit; ++i) QFile::remove(files.at(i));
}

QStringList PendingReports::list() const {
  QStringList files;
  const QStringList names = QDir(dir).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
  for (const QString& name : names) files.append(dir + QLatin1Char('/') + name);
  return files;
}

void PendingReports::removeAll() const {
  for (const QString& file : list()) QFile::remove(file);
}

void PendingReports::requeue(const QString& file) const {
  if (!QFileInfo::exists(file)) return;
  const QString name = QFileInfo(file).fileName();
  const qsizetype hyphen = name.indexOf(QLatin1Char('-'));
  if (hyphen < 0) return;
  qint64 newest = 0;
  if (const QStringList files = list(); !files.isEmpty())
    newest = QFileInfo(files.last()).fileName().section(QLatin1Char('-'), 0, 0).toLongLong();
  const qint64 stamp = std::max(Clock::shared().now().toMSecsSinceEpoch(), newest + 1);
  QString rest = name.mid(hyphen);
  if (!name.endsWith(QStringLiteral("-r.json"))) rest = rest.chopped(5) + QStringLiteral("-r.json");
  QFile::rename(file, dir + QLatin1Char('/') + QString::number(stamp) + rest);
}

}  // namespace brevio
