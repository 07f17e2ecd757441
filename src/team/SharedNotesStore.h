#pragma once

#include "team/SharedBlob.h"
#include "team/TeamPaths.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace brevio {

// The notes that reach this computer through sync, kept as Markdown files
// with an index in the "shared" folder of a sync slot, which the user may
// open and edit: a file whose text no longer has the digest this computer
// last wrote holds local edits, which sync never overwrites. A missing or
// undecodable index reads as empty (a damaged one is kept aside before the
// next save). Writes throw std::runtime_error with the file system's reason.
// One call at a time (the thread that uses it); several stores may read one
// folder, each caching what it loaded.
class SharedNotesStore {
 public:
  struct Entry {
    QString noteId;
    QString name;
    QString version;
    QString authorDeviceId;
    QDateTime updatedAt;  // when this version arrived here
    QString fileName;     // the note's file in the "shared" folder
    std::optional<QString> conflictOf;  // on copies: the note they were split from
    std::optional<QString> baseDigest;  // of the text this computer last wrote
    std::optional<bool> conflictPending;  // a conflict copy that holds its note back
    std::optional<QDateTime> sharedAt;  // when the author shared it

    static std::optional<Entry> fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    bool operator==(const Entry&) const = default;
  };

  enum class Outcome { adopted, unchanged, conflictCopy };
  struct MaterializeOutcome {
    Outcome outcome = Outcome::unchanged;
    std::optional<Entry> copy;  // with conflictCopy
  };
  struct CopyNames {
    QString identity, name, fileName;
  };

  explicit SharedNotesStore(TeamPaths paths);

  QString sharedFolder() const;
  QString sharedIndexPath() const;

  // Every index entry, in index order; read once and cached.
  const QList<Entry>& entries();
  // Forgets the cached index: the next call reads the file again.
  void dropCache() { m_index.reset(); }
  std::optional<Entry> entry(const QString& noteId);
  // The entry's note text (invalid UTF-8 replaced); nothing when unreadable.
  std::optional<QString> markdown(const QString& noteId);
  std::optional<QString> readText(const Entry& entry) const;
  qsizetype conflictCopyCount();

  // A pulled note into its file: new, rewritten, or, while the file holds
  // local edits, kept beside it as a numbered conflict copy.
  MaterializeOutcome materialize(const PulledNote& note, const QDateTime& now);
  // Drops the conflict copies whose file the user removed; returns the notes
  // still held by a copy.
  QSet<QString> releaseConflictIfGone();
  // True when the deletion is done with (deleted, not here, not older, or
  // its local edits kept as a stamped copy); false to try again later.
  bool applyTombstone(const QString& noteId, const QString& version, const QDateTime& now);
  // A refused edit: the remote text becomes the note, the local text (and a
  // third text found in the file) stamped forks beside it. Returns the local
  // text's fork.
  Entry forkConflict(const QString& noteId, const QString& local, const QString& remote, const QString& remoteVersion,
                     const QDateTime& now);
  CopyNames stampedCopyNames(const QString& noteId, const QDateTime& now, const QList<Entry>& entries) const;
  CopyNames numberedCopyNames(const Entry& note, const QList<Entry>& entries) const;

  QString filePath(const QString& fileName) const;
  void writeFile(const QString& text, const QString& fileName);
  void saveIndex(const QList<Entry>& entries);

  // Lower-case hexadecimal SHA-256 of the text's UTF-8 bytes.
  static QString digest(const QString& text);
  // Letters, numbers, "-" and "_" stay, anything else becomes "_"; ".md"
  // appended ("note.md" for nothing): never a path outside the folder.
  static QString sanitizedFileName(const QString& text);
  // Whether a note of that id can be kept here: its file name, with room
  // for a numbered or conflict copy's ending, fits a file system's name.
  static bool canNameFile(const QString& noteId);

  // A file of the team slot, which a peer filled: read only when it is a
  // regular file (a named pipe there would block the reader for good) of at
  // most kMaxFileBytes.
  static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
  static std::optional<QByteArray> readSlotFile(const QString& path);

 private:
  QString newNoteFileName(const QString& noteId, const QList<Entry>& entries) const;
  bool isNameTaken(const QString& fileName, const QList<Entry>& entries) const;
  bool hasLocalEdits(const Entry& entry) const;
  Entry noteEntry(const PulledNote& note, const QString& fileName, const QDateTime& now) const;

  TeamPaths m_paths;
  std::optional<QList<Entry>> m_index;
  bool m_indexDamaged = false;
};

}  // namespace brevio
