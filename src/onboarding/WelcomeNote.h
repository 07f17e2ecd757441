#pragma once

#include <QString>

namespace brevio {

// The welcome note's checklist: which first steps the user has done.
namespace WelcomeNote {

enum class Step { recordCall, dictate, connectAgent };

QString stepName(Step step);
// The user-defaults flag of a step: "welcomeNote.done." and its name.
QString doneKey(Step step);
// Records the step the first time only and then tells the welcome note.
// Any thread, any number of times.
void markDone(Step step);

}  // namespace WelcomeNote
}  // namespace brevio
