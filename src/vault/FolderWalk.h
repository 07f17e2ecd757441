#pragma once

#include "platform/core/RootedFolder.h"

#include <QString>

#include <functional>

namespace brevio {

// One entry met by walkFolder.
struct WalkEntry {
  QString path;      // the start folder as given, then the names below it
  QString name;      // last path component
  QString resolved;  // path with symbolic links resolved
  bool isFolder = false;  // a real folder (a link to a folder is not one)
};

enum class WalkStep { Continue, SkipDescendants, Stop };

struct WalkOutcome {
  bool started = false;   // the start folder could be listed
  bool hadError = false;  // some folder below it could not be listed
  bool stopped = false;   // the visitor asked to stop
};

// Visits every entry below `folder`, depth first, entries of one folder in
// name order (so listings are stable). Hidden entries are visited; symbolic
// links to folders are not descended into. A folder below the start that
// cannot be listed sets `hadError` and is passed over.
WalkOutcome walkFolder(const QString& folder, const std::function<WalkStep(const WalkEntry&)>& visit);

// One entry met by walkBeneath.
struct RootedWalkEntry {
  QString relative;  // beneath the room
  QString name;
  EntryKind kind = EntryKind::missing;
};

// walkFolder() through a room, from `start` beneath it: a link is met as one
// (kind symbolicLink) and never followed, so the walk stays in `start`.
WalkOutcome walkBeneath(const RootedFolder& room, const QString& start,
                        const std::function<WalkStep(const RootedWalkEntry&)>& visit);

// The path with "." / ".." and symbolic links resolved; when it does not
// exist, its cleaned absolute form.
QString resolvedPath(const QString& path);

}  // namespace brevio
