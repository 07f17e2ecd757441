#include "team/SyncQueue.h"

#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <stdexcept>

namespace brevio {

BREVIO_LOG_CATEGORY(lcSyncQueue, "SyncQueue")

namespace {

constexpr char kAppliedSuffix[] = ".applied";

[[noreturn]] void fail(const QString& reason) { throw std::runtime_error(reason.toStdString()); }

void writeWhole(const QString& path, const QByteArray& bytes) {
  const WriteOutcome outcome = writeFileAtomically(path, bytes);
  if (!outcome.ok) fail(outcome.error);
}

}  // namespace

SyncQueue::SyncQueue(TeamPaths paths) : m_paths(std::move(paths)) {}

QString SyncQueue::folder() const { return m_paths.root + QStringLiteral("/queue"); }

QStringList SyncQueue::listFiles() {
  const QFileInfo info(folder());
  if (!info.exists()) return {};
  if (!info.isDir() || !info.isReadable()) fail(QStringLiteral("the queue folder cannot be listed"));
  QDir dir(folder());
  QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  QStringList files;
  for (const QString& name : names)
    if (QFileInfo(name).suffix() == QLatin1String("json")) files.append(name);
  files.sort();
  QStringList paths;
  for (const QString& name : files) paths.append(dir.filePath(name));
  return paths;
}

qint64 SyncQueue::allocateSequence() {
  if (m_nextSequence) return (*m_nextSequence)++;
  qint64 highest = 0;
  for (const QString& path : listFiles()) {
    bool ok = false;
    const QString head = QFileInfo(path).fileName().left(12);
    const qint64 number = head.size() == 12 ? head.toLongLong(&ok) : 0;
    if (ok && number > highest) highest = number;
  }
  m_nextSequence = highest + 2;
  return highest + 1;
}

void SyncQueue::enqueue(const QueuedOperation& operation) {
  if (operation.id.contains(u'/') || operation.id.isEmpty()) fail(QStringLiteral("an operation id cannot name a file"));
  if (!QDir().mkpath(folder())) fail(QStringLiteral("the queue folder cannot be made"));
  const qint64 sequence = allocateSequence();
  const QString name = QStringLiteral("%1-%2.json").arg(sequence, 12, 10, QLatin1Char('0')).arg(operation.id);
  writeWhole(folder() + u'/' + name, QJsonDocument(operation.toJson()).toJson(QJsonDocument::Compact));
}

QList<QueuedOperation> SyncQueue::pending() {
  QList<QueuedOperation> operations;
  for (const QString& path : listFiles()) {
    const QString marker = path + QLatin1String(kAppliedSuffix);
    if (QFileInfo::exists(marker)) {
      if (QFile::remove(path)) QFile::remove(marker);
      continue;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      qCCritical(lcSyncQueue).noquote() << QStringLiteral("set aside %1: it cannot be opened (%2)")
                                               .arg(QFileInfo(path).fileName(), file.errorString());
      continue;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.read(16 * 1024 * 1024));
    auto operation = document.isObject() ? QueuedOperation::fromJson(document.object()) : std::nullopt;
    if (!operation) {
      qCCritical(lcSyncQueue).noquote() << QStringLiteral("set aside %1: it does not decode").arg(QFileInfo(path).fileName());
      continue;
    }
    operations.append(std::move(*operation));
  }
  return operations;
}

bool SyncQueue::markApplied(const QString& id) {
  const QString ending = u'-' + id + QStringLiteral(".json");
  QStringList stuck;
  for (const QString& path : listFiles()) {
    if (!path.endsWith(ending)) continue;
    QFile file(path);
    if (file.remove() || !file.exists()) continue;
    qCCritical(lcSyncQueue).noquote()
        << QStringLiteral("could not delete the queue file for %1: %2").arg(id, file.errorString());
    stuck.append(path);
  }
  for (const QString& path : stuck) {
    const WriteOutcome outcome = writeFileAtomically(path + QLatin1String(kAppliedSuffix), QByteArray());
    if (!outcome.ok) {
      qCCritical(lcSyncQueue).noquote()
          << QStringLiteral("could not mark the queue file for %1 as applied: %2").arg(id, outcome.error);
      fail(outcome.error);
    }
  }
  return stuck.isEmpty();
}

}  // namespace brevio
