#pragma once

#include <QString>

namespace brevio {

// Tavlin's own program that git starts in place of ssh, of its git-protocol
// proxy and of a folder remote's far-side programs (tavlin-connect): it
// judges the connection git makes when git makes it, and makes only one
// that was judged before. Installed beside tavlin; in a build tree, where
// the build put it.
QString standInProgram();

// The stand-in in `role` (ssh, upload-pack, receive-pack) as a command line
// git hands a shell, which appends what git hands it.
QString standInCommandLine(const QString& role);

// The environment variable that tells the stand-in what to do: "record"
// (a look: write what git handed it and connect nowhere) or "connect" (a
// sync: judge, then connect).
inline constexpr char kStandInModeVariable[] = "BREVIO_STAND_IN";
// The connections judged before the sync, for the stand-in to hold git's
// to (JudgedConnections.h).
inline constexpr char kJudgedConnectionsVariable[] = "BREVIO_JUDGED_CONNECTIONS";
// The user's ssh command with its options, as their git settings name it,
// for the stand-in to run (a JSON array of words).
inline constexpr char kUsersSshVariable[] = "BREVIO_USERS_SSH";

}  // namespace brevio
