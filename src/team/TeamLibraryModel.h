#pragma once

#include "team/SharedNoteItem.h"
#include "team/TeamPaths.h"
#include "team/TeamShareDecisions.h"
#include "vault/MeetingNote.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class QFileSystemWatcher;

namespace brevio {

class ClockTimer;

// What the library shows of one own note's sharing, in the numbering the
// library's rows and menus use.
enum class TeamShareState { unavailable = 0, notShared = 1, sharing = 2, shared = 3, changed = 4 };

// The team half of the library: whether this computer is in a team, the
// team's name, the teammates' shared notes with their "new" marks, and the
// user's own shared notes. It reads the team slot's files (the team store's
// state, the shared-notes index and files, the device names) and keeps only
// the seen versions of the share decisions up to date. Main thread only.
class TeamLibraryModel : public QObject {
  Q_OBJECT

 public:
  // The process's one model; the library holds it.
  static TeamLibraryModel& shared();

  explicit TeamLibraryModel(QObject* parent = nullptr);
  ~TeamLibraryModel() override;

  // Starts reading the slot: loads the share decisions (a fresh record is
  // saved when there is none), refreshes, and refreshes again when the slot's
  // files change and every 20 s. A second attach is ignored, and so is a slot
  // that holds the personal space.
  void attach(const TeamPaths& paths);
  bool isAttached() const { return m_paths.has_value(); }

  // Reads the slot again now.
  void refresh();

  bool enrolled() const { return m_enrolled; }
  const QString& teamName() const { return m_teamName; }
  // The team's name, or "your team" while it has none.
  QString displayTeamName() const;
  // Teammates' shared notes, newest first.
  const QList<SharedNoteItem>& sharedNotes() const { return m_sharedNotes; }
  int newSharedCount() const;
  const TeamShareDecisions& decisions() const { return m_decisions; }

  // Records the item's version as opened, so it no longer counts as new, and
  // saves the decisions. An item that is not new changes nothing.
  void markSeen(const SharedNoteItem& item);
  // The given notes that this computer shares, in the given order, each with
  // the date it was shared.
  QList<std::pair<MeetingNote, QDateTime>> sharedOwnNotes(const QList<MeetingNote>& notes) const;
  // Whether the note is shared, and whether its title or shareable text
  // changed since; unavailable outside a team and for the welcome note.
  TeamShareState shareState(const MeetingNote& note) const;

 Q_SIGNALS:
  // An observed value (membership, name, shared notes) changed.
  void changed();

 private:
  void loadDecisions();
  void saveDecisions();
  void loadSharedList(const QString& ownDeviceId);
  void watchSlot();
  void scheduleRefresh();

  std::optional<TeamPaths> m_paths;
  bool m_enrolled = false;
  QString m_teamName;
  QList<SharedNoteItem> m_sharedNotes;
  TeamShareDecisions m_decisions;
  QMap<QString, QString> m_seenVersions;  // team note id -> version in the index
  QFileSystemWatcher* m_watcher = nullptr;
  std::unique_ptr<ClockTimer> m_debounce;
  std::unique_ptr<ClockTimer> m_refreshLoop;
};

// A shared note's title and body: a first non-blank line "# Title" gives the
// title and the trimmed rest; otherwise the fallback title and the text as is.
std::pair<QString, QString> sharedNoteTitleAndBody(const QString& text, const QString& fallbackTitle);

// What sharing a note publishes: "# ", the title, a blank line, the note's
// text without front matter, title heading or transcript, and a line feed.
QString teamShareText(const MeetingNote& note);
// Lower-case hexadecimal SHA-256 of the text's UTF-8 bytes.
QString teamTextDigest(const QString& text);

// A device's name as lists show it: runs of white space, line breaks and
// control characters made single spaces, at most 60 characters, trimmed;
// the name as given when nothing is left.
QString cleanedDeviceName(const QString& name);

}  // namespace brevio
