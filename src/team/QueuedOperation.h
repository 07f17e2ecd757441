#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// One share or deletion waiting in a sync slot's outbound queue, one file
// each. `baseVersion` is the version the team store knew when it was queued:
// it is never sent, it keys the conflicts the drain holds.
struct QueuedOperation {
  QString id;  // part of the file name: never a path separator
  QString noteId;
  QString markdown;  // empty for a deletion
  QStringList sharedWith;
  bool isTombstone = false;
  QDateTime queuedAt;
  std::optional<QString> baseVersion;

  // A teammate's newer version that refused a share, and its text.
  struct Conflict {
    QString version;
    QString markdown;
    bool operator==(const Conflict&) const = default;
  };

  // Compact; "queuedAt" in seconds since 2001-01-01 UTC; no "baseVersion"
  // when absent. Six keys are required on reading; unknown keys are ignored.
  QJsonObject toJson() const;
  static std::optional<QueuedOperation> fromJson(const QJsonObject& object);

  bool operator==(const QueuedOperation&) const = default;
};

// The key a held conflict goes by: note id, U+0001, base version (empty
// when absent).
QString conflictKey(const QString& noteId, const std::optional<QString>& baseVersion);

}  // namespace brevio
