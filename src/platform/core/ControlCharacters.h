#pragma once

#include <QString>

namespace brevio {

// True when any Unicode scalar of `text` is below 32 and is not a tab. Texts
// from outside (server error messages, typed names) that hold line breaks or
// other control characters are not shown or inserted as they are.
bool containsControlCharacter(const QString& text);

// Trims spaces and tabs only at both ends; line breaks stay.
QString trimmedSpacesAndTabs(const QString& text);

}  // namespace brevio
