#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace brevio {

// Small text tools shared by the note readers and writers. Notes are read with
// their line ends already normalised to LF.

inline constexpr QStringView kSpaces = u" ";
inline constexpr QStringView kSpacesAndTabs = u" \t";

// `text` without the characters of `set` at both ends.
QStringView trimmedOf(QStringView text, QStringView set);
inline QString trimmedString(QStringView text, QStringView set) { return trimmedOf(text, set).toString(); }

// The pieces of `text` between LF characters; the last piece runs to the end.
QList<QStringView> splitLines(QStringView text);

// Every CR LF becomes LF, then every remaining CR becomes LF.
QString normalizedLineEnds(QString text);

}  // namespace brevio
