#pragma once

#include <QString>

#include <optional>

namespace brevio {

// A take goes in as its own sentence: after a field's text that ends one
// (".", "?", "!" or "…" right before the caret) it starts with a space, so
// two takes in a row do not run together. A take that starts with white
// space, one at the start of a field or after white space, and one whose
// field could not be read, goes in unchanged. The caret counts characters
// (code points); without it the caret is taken to stand at the end.
QString spacedTake(const QString& take, const std::optional<QString>& fieldText, std::optional<qint64> caret);

}  // namespace brevio
