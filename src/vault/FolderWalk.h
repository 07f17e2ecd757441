#pragma once

#include "platform/core/RootedFolder.h"

#include <QString>

#include <functional>

namespace brevio {

enum class WalkStep { Continue, SkipDescendants, Stop };

struct WalkOutcome {
  bool started = false;   // the start folder could be listed
  bool hadError = false;  // some folder below it could not be listed
  bool stopped = false;   // the visitor asked to stop
};

// One entry met by walkBeneath.
struct RootedWalkEntry {
  QString relative;  // beneath the room
  QString name;
  EntryKind kind = EntryKind::missing;
};

// Visits every entry below `start` beneath the room, depth first, entries of
// one folder in the order of their names' bytes (so listings are stable).
// Hidden entries are visited; a link is met as one (kind symbolicLink) and
// never followed, so the walk stays in `start`. A folder below the start that
// cannot be listed sets `hadError` and is passed over.
WalkOutcome walkBeneath(const RootedFolder& room, const QString& start,
                        const std::function<WalkStep(const RootedWalkEntry&)>& visit);

// The path with "." / ".." and symbolic links resolved; when it does not
// exist, its cleaned absolute form.
QString resolvedPath(const QString& path);

}  // namespace brevio
