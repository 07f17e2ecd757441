#pragma once

#include <QString>

#include <optional>

namespace brevio {

// The stamp of a transcript line or a playback position: "m:ss" below one
// hour, "h:mm:ss" from one hour on. Seconds are rounded to the nearest whole
// second, halves away from zero. ASCII only, no locale.
QString formatTimeCode(double seconds);

// Seconds from a time code: two parts "m:s" or three parts "h:m:s". Empty
// parts between colons are dropped; every part must be an optionally signed
// run of ASCII digits. Absent when the text is not a time code or its value
// leaves the 64-bit range.
std::optional<double> parseTimeCode(const QString& text);

}  // namespace brevio
