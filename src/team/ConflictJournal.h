#pragma once

#include "team/TeamPaths.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace brevio {

// The conflicts the outbound drain met and has not acted on yet, kept in the
// slot's "queue-conflicts.json" so a crash between the service's refusal and
// the fork cannot lose the teammate's text. Read afresh on every call.
class ConflictJournal {
 public:
  struct Entry {
    QString noteId;
    std::optional<QString> baseVersion;
    QString version;   // the teammate's newer version
    QString markdown;  // its text
    bool operator==(const Entry&) const = default;
  };

  explicit ConflictJournal(TeamPaths paths);

  QString path() const;
  // Every entry in recording order; a missing or damaged file reads as none.
  QList<Entry> load() const;
  // Replaces the entry of the same note and base version, appended at the
  // end. A damaged file is kept aside (and logged) before it is replaced.
  // Throws std::runtime_error when the file cannot be written.
  void record(const Entry& entry);
  // Keeps only the entries whose conflict key is in the set; the file goes
  // with its last entry. A damaged file is left as it is.
  void prune(const QSet<QString>& keeping);

 private:
  std::optional<QList<Entry>> read(bool* damaged) const;
  void write(const QList<Entry>& entries);

  TeamPaths m_paths;
};

}  // namespace brevio
