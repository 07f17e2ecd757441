#pragma once

#include <QString>

#include <optional>

namespace brevio {

// Version texts of team blobs: a Lamport counter, "-", the writing device's
// id (42-d1). The writer is everything after the first hyphen.

// The counter: the first non-empty piece between hyphens as a signed 64-bit
// decimal (an optional "+", then digits); none when that fails.
std::optional<qint64> versionCounter(const QString& version);
// The writing device: the text after the first hyphen, empty without one.
QString versionWriter(const QString& version);
// The candidate is below the known version when both counters read and the
// candidate's is smaller, or equal with a different text.
bool isVersionBelow(const QString& candidate, const QString& known);
QString makeVersion(qint64 counter, const QString& deviceId);

// No device writes counters this large: a service that hands one out (say
// 2^63-1) would otherwise freeze every device's next write. Counters above
// it are refused wherever they arrive from the service.
inline constexpr qint64 kMaxServiceCounter = qint64(1) << 53;
bool isSaneCounter(qint64 counter);

}  // namespace brevio
