#pragma once

#include "team/TeamPaths.h"

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace brevio {

// The notes teammates shared with this computer, kept as Markdown files with
// an index in the "shared" folder of a team-sync root. Reading only here:
// a missing or undecodable index reads as empty.
class SharedNotesStore {
 public:
  struct Entry {
    QString noteId;
    QString name;
    QString version;
    QString authorDeviceId;
    QDateTime updatedAt;  // when this version arrived here
    QString fileName;     // the note's file in the "shared" folder
    std::optional<QString> conflictOf;
    std::optional<QDateTime> sharedAt;  // when the author shared it

    static std::optional<Entry> fromJson(const QJsonValue& value);
  };

  explicit SharedNotesStore(TeamPaths paths);

  QString sharedFolder() const;
  QString sharedIndexPath() const;

  // Every index entry, in index order; read once and cached.
  const QList<Entry>& entries();
  std::optional<Entry> entry(const QString& noteId);
  // The entry's note text (invalid UTF-8 replaced); nothing when unreadable.
  std::optional<QString> markdown(const QString& noteId);

  // A file of the team slot, which a peer filled: read only when it is a
  // regular file (a named pipe there would block the reader for good) of at
  // most kMaxFileBytes.
  static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
  static std::optional<QByteArray> readSlotFile(const QString& path);

 private:
  TeamPaths m_paths;
  std::optional<QList<Entry>> m_index;
};

}  // namespace brevio
