#pragma once

#include <QLocale>
#include <QString>

namespace brevio {

// A pattern for QLocale::toString that shows only some fields of a date,
// in the order and with the words the locale's long date uses around them:
// "MMM d" for en_US, "d. MMM" for de_DE, "M月d日" for ja_JP, "MMM d." for
// hu_HU. Qt has no patterns by field, so they are cut out of the long date.

// The abbreviated month and the day ("Dec 17", "17 dec.", "12月17日").
QString monthDayPattern(const QLocale& locale);
// The month's standalone name and the year ("December 2026", "2026. december",
// "2026年12月"); the name is set in as text, the form a month takes alone.
QString monthYearPattern(const QLocale& locale, int month);

}  // namespace brevio
