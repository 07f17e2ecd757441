#pragma once

#include <QDateTime>
#include <QStringView>

#include <optional>

namespace brevio {

// An internet date-time as notes carry it: "2026-03-02T09:30:00Z" or with a
// "+02:00" style offset; no fractional seconds, no quotes. The result is UTC.
std::optional<QDateTime> parseInternetDateTime(QStringView text);

// A note's "date" value: trimmed of spaces and tabs, then an internet
// date-time, else a plain "yyyy-MM-dd" meaning midnight UTC of that day.
std::optional<QDateTime> parseNoteDate(QStringView text);

}  // namespace brevio
