#pragma once

#include <QString>
#include <QStringList>

namespace brevio {

// The words of a recognized text as the filters count and compare them: the
// pieces between white space, each kept only for its letters and digits and
// lower-cased ("Don't," → "dont", "1,234" → "1234"); a piece of marks alone
// is no word.
QStringList normalizedWords(const QString& text);

}  // namespace brevio
