#pragma once

#include <QHash>
#include <QString>

namespace brevio {

// The names the user gave speakers by hand, from the front matter's
// "speakers" flow list ("Speaker 2: Dana"), label to name. Items with an
// empty label or name are skipped; empty when the note has no such list.
QHash<QString, QString> speakerNamesInFrontMatter(const QString& noteText);

// The note sections with `names` written into their "## Speakers" section:
// each label's name replaces the one the section gave it, labels the section
// lacks are added in label order. A section is added at the end when the
// sections have none, so the names the user chose stay visible in the note.
// An empty map changes nothing.
QString applyKnownSpeakerNames(const QString& sections, const QHash<QString, QString>& names);

}  // namespace brevio
