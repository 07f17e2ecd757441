#pragma once

#include "vault/MeetingNote.h"

#include <QSet>
#include <QString>

#include <optional>

namespace brevio {

class UserDefaults;

// The welcome note: an example note built in memory, never written to the
// vault, whose checklist of three first steps the meeting, dictation and
// agent code tick off. It exists while the installation is eligible (its
// notes folder was empty at the library's first load) and the user has not
// removed it. Every flag is a Boolean default that is only ever set to true.
namespace WelcomeNote {

enum class Step { recordCall, dictate, connectAgent };
inline constexpr Step kAllSteps[] = {Step::recordCall, Step::dictate, Step::connectAgent};

// The note's id, in a scheme of its own: it is never a file.
inline constexpr char kNoteID[] = "tavlin-example:welcome";

QString stepName(Step step);
std::optional<Step> stepNamed(const QString& name);
// The user-defaults flag of a step: "welcomeNote.done." and its name.
QString doneKey(Step step);
// The checklist line's text; `holdKeyName` names the dictation key.
QString checklistText(Step step, const QString& holdKeyName);

// The first call after installation decides: eligible when the library had
// no notes. Later calls change nothing.
void setEligibilityOnce(qsizetype noteCount, UserDefaults& defaults);
QSet<Step> doneSteps(const UserDefaults& defaults);
// The note as it reads with these steps done. Pure.
MeetingNote makeNote(const QSet<Step>& done, const QString& holdKeyName);
// The note while eligible and not removed, with the current dictation key.
// Main thread.
std::optional<MeetingNote> exampleNote(const UserDefaults& defaults);

// Records the step the first time only and then tells the library, later,
// on the main thread. Any thread, any number of times.
void markDone(Step step);
// The user deleted the note; tells the library every time. Any thread.
void remove();

}  // namespace WelcomeNote
}  // namespace brevio
