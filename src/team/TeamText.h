#pragma once

#include <QChar>
#include <QString>

namespace brevio {

// White space as names and shared notes are cleaned: spaces, tabs and the
// other space separators, but no line breaks.
bool isWhiteSpace(QChar c);
// A line break of any kind.
bool isLineBreak(QChar c);
QString trimmedWhiteSpace(const QString& text);
QString trimmedWhiteSpaceAndNewlines(const QString& text);

}  // namespace brevio
