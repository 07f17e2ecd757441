#pragma once

#include "ui/AttributedLine.h"

#include <QList>
#include <QString>

namespace brevio {

// The plain text of a transcript: one "[time code] Speaker: text" line per
// turn ("[time code] text" without a speaker), joined by single line feeds.
// The note file's transcript lines and the text sent to the language model
// share this form, so the vault reader recognises every line it produces.
QString transcriptPlainText(const QList<AttributedLine>& lines);

}  // namespace brevio
