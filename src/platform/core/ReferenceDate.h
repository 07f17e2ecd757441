#pragma once

#include <QDateTime>

namespace brevio {

// Stored dates (user defaults, queue and marker files, the team's indexes)
// count seconds from 2001-01-01T00:00:00Z, as the files other builds and
// peers write them.
double referenceSeconds(const QDateTime& date);
// The date `seconds` after the reference, to the nearest millisecond.
QDateTime dateFromReferenceSeconds(double seconds);

}  // namespace brevio
