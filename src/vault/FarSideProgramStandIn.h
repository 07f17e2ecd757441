#pragma once

#include <QByteArray>
#include <QList>

namespace brevio {

// The stand-in for a folder remote's far-side program in a sync
// (StandInProgram.h): git's local transport hands it the path as git read
// it, in the notes folder. It judges the folder against the judged ones and
// only then runs git's own `role` (upload-pack, receive-pack) there, with
// the overrides every far side of the notes folder takes
// (folderRemoteProgram()). Returns only where it does not: its exit code.
int runFarSideProgramStandIn(const QByteArray& role, const QList<QByteArray>& path);

}  // namespace brevio
