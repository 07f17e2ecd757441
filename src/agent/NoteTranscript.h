#pragma once

#include "ui/AttributedLine.h"

#include <QList>
#include <QString>

namespace brevio {

// The transcript turns of a note text, the way the vault writes them:
// "[m:ss] Speaker: words" lines from the "## Transcript" heading (or the
// first line that looks like one) to the end; plain lines with no speaker
// and time 0 when no such line exists.
QList<AttributedLine> noteTranscriptLines(const QString& noteText);

}  // namespace brevio
