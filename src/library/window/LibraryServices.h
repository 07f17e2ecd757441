#pragma once

#include "recording/MeetingInfo.h"
#include "vault/MeetingNote.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace brevio {

// The calendar's answer to whether the library may read events, in the
// platform's numbering (the library counts 3 as access and 1 or 2 as refused).
enum class LibraryCalendarStatus { notDetermined = 0, restricted = 1, denied = 2, fullAccess = 3, writeOnly = 4 };

// What the library model reaches outside itself: the vault, the calendar, the
// welcome note and the agent bridge. The functions marked "worker" run off the
// main thread; everything else on it. Tests replace single entries.
struct LibraryServices {
  std::function<QString()> vaultRoot;
  // worker: every note below the vault's meetings folder, newest first.
  std::function<QList<MeetingNote>(const QString& vault)> listNotes;
  // worker: removes the note files with their recordings; one commit.
  std::function<void(const QStringList& files)> deleteNotes;
  // worker: the number of notes rewritten, none when none was.
  std::function<std::optional<int>(const QString& from, const QString& to)> renameTag;
  std::function<std::optional<int>(const QString& tag, const QString& message)> removeTag;
  // worker: adds the tag lists to the files, committing each written file.
  std::function<void(const QList<MeetingNote>& notes, const QList<QStringList>& newTags, const QString& vault)>
      writeTags;

  std::function<LibraryCalendarStatus()> calendarAuthorization;
  // worker: the next meetings (not all-day, not ended) from two hours ago to
  // `withinSeconds` ahead, by start, at most `limit`; empty without access.
  std::function<QList<MeetingInfo>(int limit, double withinSeconds)> upcoming;
  // worker: asks for calendar access; its answer is read from the status.
  std::function<void()> requestCalendarAccess;
  std::function<void()> openCalendarPrivacySettings;
  // main thread: the calendar the user picks (an .ics file, a folder of them
  // or an address), none when the user cancels.
  std::function<std::optional<QString>(QWidget* parent)> chooseCalendarSource;
  // Lists a calendar to read; answers the sentence to show when it cannot.
  std::function<std::optional<QString>(const QString& source)> addCalendarSource;

  // The welcome note while it is offered.
  std::function<std::optional<MeetingNote>()> exampleNote;
  // Only while eligibility was never decided: an empty vault makes the
  // welcome note eligible, any other count not.
  std::function<void(qsizetype noteCount)> setExampleEligibilityOnce;
  std::function<void()> removeExample;
  std::function<bool()> agentStepDone;
  // worker: asks the coding agents whether the agent server is registered.
  std::function<void()> probeAgents;

  // The note an agent may still read for a just-ended meeting, and how to
  // let it go.
  std::function<std::optional<QString>()> heldAgentNote;
  std::function<void()> resetAgentSession;

  // The services of the running application.
  static LibraryServices system();
};

// The welcome note's identifier: never a file, never in the vault's list.
inline constexpr char kWelcomeNoteId[] = "tavlin-example:welcome";
// Notes in the example scheme (the welcome note, onboarding's example
// library) live in memory only: they are shown read-only, and no file is
// ever looked for under their ids.
inline bool isExampleNoteId(const QString& id) { return id.startsWith(QLatin1String("tavlin-example:")); }

// Hooks the application fills in for the welcome note, which the onboarding
// owns; unset, no welcome note is offered.
struct WelcomeNoteHooks {
  // The note while it is offered; the first load's note count decides
  // whether it ever is; the user's delete.
  std::function<std::optional<MeetingNote>()> exampleNote;
  std::function<void(qsizetype noteCount)> setEligibilityOnce;
  std::function<void()> remove;
  std::function<bool()> agentStepDone;
  std::function<void()> probeAgents;
};
WelcomeNoteHooks& welcomeNoteHooks();
// Posted by the welcome note's owner when the note or its steps change.
inline constexpr char kWelcomeNoteChangedNotification[] = "brevioWelcomeNoteChanged";

// Hooks the application fills in for the calendar, which the meeting monitor
// owns; unset, the calendar reads as not yet decided and empty.
struct CalendarHooks {
  std::function<LibraryCalendarStatus()> authorization;
  std::function<QList<MeetingInfo>(int limit, double withinSeconds)> upcoming;
  std::function<void()> requestAccess;
  std::function<void()> openPrivacySettings;
};
CalendarHooks& calendarHooks();

}  // namespace brevio
