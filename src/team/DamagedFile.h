#pragma once

#include <QString>

#include <optional>

namespace brevio {

// A bookkeeping file that exists but does not decode is kept aside (as
// "<name>.unreadable-<UTC time>", see keepAside) before anything writes that
// name again, so what it held (shares, deletions, versions) can still be
// looked at. Returns the new name, or none when it could not be kept; either
// way a log line says so.
std::optional<QString> keepDamagedFileAside(const QString& path);

}  // namespace brevio
