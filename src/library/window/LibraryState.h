#pragma once

#include "library/window/AppAnnounceKind.h"
#include "library/window/LibraryServices.h"
#include "library/window/SettingsTab.h"
#include "recording/MeetingInfo.h"
#include "team/SharedListEntry.h"
#include "vault/MeetingNote.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

class TeamLibraryModel;

// The one observable model behind the library window: the vault's notes as
// last scanned, the filter, the selection and the marks, the flags of the
// window's layers, the calendar status and the upcoming meetings. Main thread
// only. Every setter notifies only when the value changes; the marks notify
// on every edit.
class LibraryState : public QObject {
  Q_OBJECT

 public:
  enum class Field {
    notes,
    showingShared,
    sharedSelection,
    selection,
    query,
    activeTag,
    upcoming,
    calendarGranted,
    calendarDenied,
    showingSettings,
    settingsTab,
    showingBrainSetup,
    showingDictationAnnounce,
    appAnnounce,
    searchFocusRequest,
    marked,
    markAnchor,
    deleteRequest,
    example,
    loadedOnce,
    splashVisible,
    externalRevision,
    externalChangePending,
    reloadGeneration,
    team,
  };
  Q_ENUM(Field)

  static LibraryState& shared();

  explicit LibraryState(LibraryServices services = LibraryServices::system(), QObject* parent = nullptr);
  // Waits for scans and writes still running: they use the services.
  ~LibraryState() override;

  // ---- Fields --------------------------------------------------------------
  const QList<MeetingNote>& notes() const { return m_notes; }
  // The team sharing state the library shows; its changes notify `team`.
  TeamLibraryModel& team() const { return *m_team; }
  void setTeam(TeamLibraryModel& team);
  bool showingShared() const { return m_showingShared; }
  const std::optional<QString>& sharedSelection() const { return m_sharedSelection; }
  const std::optional<QString>& selection() const { return m_selection; }
  const QString& query() const { return m_query; }
  const std::optional<QString>& activeTag() const { return m_activeTag; }
  const QList<MeetingInfo>& upcoming() const { return m_upcoming; }
  bool calendarGranted() const { return m_calendarGranted; }
  bool calendarDenied() const { return m_calendarDenied; }
  bool showingSettings() const { return m_showingSettings; }
  SettingsTab settingsTab() const { return m_settingsTab; }
  bool showingBrainSetup() const { return m_showingBrainSetup; }
  bool showingDictationAnnounce() const { return m_showingDictationAnnounce; }
  const std::optional<AppAnnounceKind>& appAnnounce() const { return m_appAnnounce; }
  int searchFocusRequest() const { return m_searchFocusRequest; }
  const QSet<QString>& marked() const { return m_marked; }
  const std::optional<QString>& markAnchor() const { return m_markAnchor; }
  int deleteRequest() const { return m_deleteRequest; }
  const std::optional<MeetingNote>& example() const { return m_example; }
  bool frozen() const { return m_frozen; }
  bool loadedOnce() const { return m_loadedOnce; }
  bool splashVisible() const { return m_splashVisible; }
  int externalRevision() const { return m_externalRevision; }
  bool externalChangePending() const { return m_externalChangePending; }
  int reloadGeneration() const { return m_reloadGeneration; }

  void setNotes(const QList<MeetingNote>& notes);
  void setShowingShared(bool showing);
  void setSharedSelection(const std::optional<QString>& id);
  void setSelection(const std::optional<QString>& id);
  void setQuery(const QString& query);
  void setActiveTag(const std::optional<QString>& tag);
  void setUpcoming(const QList<MeetingInfo>& meetings);
  void setCalendarGranted(bool granted);
  void setCalendarDenied(bool denied);
  void setShowingSettings(bool showing);
  void setSettingsTab(SettingsTab tab);
  void setShowingBrainSetup(bool showing);
  void setShowingDictationAnnounce(bool showing);
  void setAppAnnounce(const std::optional<AppAnnounceKind>& kind);
  void requestSearchFocus();
  void requestDelete();
  void setExample(const std::optional<MeetingNote>& example);
  void setFrozen(bool frozen) { m_frozen = frozen; }
  void setSplashVisible(bool visible);
  // A state filled by hand (the onboarding's example library) counts as loaded.
  void setLoadedOnce(bool loaded);
  void setExternalChangePending(bool pending);

  // ---- Derived values ------------------------------------------------------
  // The notes the list shows: the tag filter, then the search.
  QList<MeetingNote> visibleNotes() const;
  // Every tag of the notes, the first spelling of each, by lower-cased form.
  QStringList allTags() const;
  bool showsExample() const;
  int noteCount(const QString& tag) const;
  // The marked notes in list order, else the selected vault note, else none.
  QList<MeetingNote> deletionTargets() const;
  const MeetingNote* note(const QString& id) const;
  // The shared list shows: the team is enrolled and the shared mode is on.
  bool sharedActive() const;
  // Own shared notes and teammates' notes, newest first.
  QList<SharedListEntry> sharedListEntries() const;
  bool isSharedEntryActive(const SharedListEntry& entry) const;
  // The teammate's note the shared selection names, while the list shows.
  std::optional<SharedNoteItem> selectedSharedItem() const;

  // ---- Team filter ---------------------------------------------------------
  void toggleSharedFilter();
  void leaveSharedMode();
  // A click on a shared-list entry: opens it, or closes it when it was open;
  // a teammate's note opened counts as seen.
  void openSharedEntry(const SharedListEntry& entry);

  // ---- Loading -------------------------------------------------------------
  // Rescans the vault off the main thread; only the newest scan is applied.
  void reload();
  void refreshExample();
  void refreshUpcoming();

  // ---- Selection and marking -----------------------------------------------
  void clearMarks();
  void markAll();
  void toggleMark(const QString& id);
  void markRange(const QString& id);
  void moveSelection(int step);

  // ---- Note operations -----------------------------------------------------
  void deleteNotes(const QStringList& ids);
  void removeExample();
  void addTag(const QString& rawTag, const QList<MeetingNote>& notes);
  void renameTag(const QString& tag, const QString& newText);
  void deleteTag(const QString& tag);

  // Tags as the user types them, cleaned: "," and line breaks become spaces,
  // double spaces single (one pass), spaces and "#" trimmed at both ends.
  static QString cleanedTag(const QString& raw);

  const LibraryServices& services() const { return m_services; }

 Q_SIGNALS:
  void changed(LibraryState::Field field);
  // A scan was applied (after its repairs).
  void reloadApplied();
  // A note or tag write finished its file work (its reload has begun).
  void writeFinished();

 private:
  void notify(Field field) { Q_EMIT changed(field); }
  void applyScan(int generation, const QList<MeetingNote>& scanned, const QList<QString>& texts);
  void setScannedNotes(const QList<MeetingNote>& notes, const QList<QString>& texts);
  void seedMarksFromSelection();
  void editMarks(const std::function<void(QSet<QString>&)>& edit);
  void setMarkAnchor(const std::optional<QString>& anchor);
  template <typename Work>
  void runWrite(Work work);

  LibraryServices m_services;
  TeamLibraryModel* m_team = nullptr;
  QList<MeetingNote> m_notes;
  // Each note's title, a line feed and its body, lower-cased once per scan:
  // a search keystroke then only looks for the words.
  QList<QString> m_searchTexts;
  mutable std::optional<QList<MeetingNote>> m_visible;
  bool m_showingShared = false;
  std::optional<QString> m_sharedSelection;
  std::optional<QString> m_selection;
  QString m_query;
  std::optional<QString> m_activeTag;
  QList<MeetingInfo> m_upcoming;
  bool m_calendarGranted = false;
  bool m_calendarDenied = false;
  bool m_showingSettings = false;
  SettingsTab m_settingsTab = SettingsTab::General;
  bool m_showingBrainSetup = false;
  bool m_showingDictationAnnounce = false;
  std::optional<AppAnnounceKind> m_appAnnounce;
  int m_searchFocusRequest = 0;
  QSet<QString> m_marked;
  std::optional<QString> m_markAnchor;
  int m_deleteRequest = 0;
  std::optional<MeetingNote> m_example;
  bool m_frozen = false;
  bool m_loadedOnce = false;
  bool m_splashVisible = true;
  int m_externalRevision = 0;
  bool m_externalChangePending = false;
  int m_reloadGeneration = 0;
};

// The notes holding every word of the query (lower-cased, split at white
// space) in their searchable text, most occurrences first, ties in list
// order; no words gives the list back. `texts` holds each note's title, a
// line feed and its body, lower-cased.
QList<MeetingNote> searchNotes(const QString& query, const QList<MeetingNote>& notes, const QList<QString>& texts);
QString searchableText(const MeetingNote& note);

// Tags compare ignoring case everywhere in the library.
bool sameTag(const QString& a, const QString& b);

}  // namespace brevio
