#pragma once

#include "team/QueuedOperation.h"
#include "team/TeamPaths.h"

#include <QList>
#include <QString>

#include <optional>

namespace brevio {

// A sync slot's durable outbound queue: one file per operation in the
// slot's "queue" folder, named by a 12-digit sequence number, "-", the
// operation's id and ".json", so the folder's name order is the queue order.
// An operation leaves only when markApplied removes its file; a file that
// will not go is marked "<file>.applied" and never handed out again. Nothing
// is cached but the next sequence number. File-system failures throw
// std::runtime_error with the reason.
class SyncQueue {
 public:
  explicit SyncQueue(TeamPaths paths);

  QString folder() const;
  // Writes the operation's file atomically; nothing is left on failure.
  void enqueue(const QueuedOperation& operation);
  // The queued operations, oldest first. Files with a marker beside them are
  // removed; files that do not decode are skipped and left in place.
  QList<QueuedOperation> pending();
  // Removes every file of that id; false when one had to be marked applied.
  bool markApplied(const QString& id);
  // Every "*.json" in the folder, sorted by name; empty without the folder.
  QStringList listFiles();
  qint64 allocateSequence();

 private:
  TeamPaths m_paths;
  std::optional<qint64> m_nextSequence;
};

}  // namespace brevio
