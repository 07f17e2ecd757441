#pragma once

#include <QString>

#include <optional>

namespace brevio {

// Seconds from a transcript time code: "m:ss" or "h:mm:ss". Empty parts
// between colons are dropped; every part must be a decimal integer.
std::optional<double> parseTimeCode(const QString& text);

}  // namespace brevio
