#pragma once

#include <QSet>
#include <QString>

namespace brevio {

// What this run is busy with, written into every run marker so a crash
// report says whether a recording or a dictation was lost. Main thread only.
enum class RunActivity { Onboarding, Recording, Dictating };

QString runActivityName(RunActivity activity);

// The process-wide set; recording and dictation keep it up to date.
QSet<RunActivity>& activeRunActivities();

}  // namespace brevio
