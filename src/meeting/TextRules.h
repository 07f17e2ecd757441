#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>

// Character classes and trimming shared by the note text rules. Models and
// calendars send any Unicode, so every test works on code points, and every
// length a user would count works on user-perceived characters.
namespace brevio::text {

using CodePointTest = std::function<bool(char32_t)>;

// Unicode space separators and the tab: white space that does not break a line.
bool isSpaceOrTab(char32_t c);
// Line feed, carriage return, vertical tab, form feed, next line, line and
// paragraph separators.
bool isLineBreak(char32_t c);
bool isWhiteOrBreak(char32_t c);
bool isPunctuation(char32_t c);
bool isLetterOrNumber(char32_t c);
// Letters, marks and numbers.
bool isAlphanumeric(char32_t c);

QString trimmed(const QString& text, const CodePointTest& drop);
QString trimSpacesAndTabs(const QString& text);
QString trimWhite(const QString& text);  // white space and line breaks

// Splits at every run of white space (line breaks included), dropping empty pieces.
QStringList splitWords(const QString& text);

// User-perceived characters.
qsizetype characterCount(const QString& text);
QString firstCharacters(const QString& text, qsizetype count);
// The text without its trailing user-perceived characters whose last code
// point passes `drop`; one backward walk, however many are dropped.
QString withoutTrailingCharacters(const QString& text, const CodePointTest& drop);
// The longest run of whole user-perceived characters from the start whose
// UTF-8 form fits in `maxBytes`; one forward walk.
QString firstCharactersWithinUtf8(const QString& text, qsizetype maxBytes);
QStringList characters(const QString& text);

// Code points of a text, in order.
QList<char32_t> codePoints(const QString& text);
QString fromCodePoint(char32_t c);

// A pattern with Unicode classes for \s, \d and \w, as every rule here expects.
QRegularExpression pattern(const QString& source, bool caseInsensitive = false);

}  // namespace brevio::text
