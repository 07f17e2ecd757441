#pragma once

#include <QByteArray>
#include <QList>

namespace brevio {

// What a stand-in does in a look: writes what git handed it to its error
// output, which git passes on, between these marks, NUL after each field
// (its role: "ssh", "proxy" or "far", then its arguments; the proxy also
// git's request, read from its input), and fails, so that git connects
// nowhere.
inline constexpr char kRecordStart[] = "tavlin-recorded";
inline constexpr char kRecordEnd[] = "tavlin-end";

// The stand-in's exit code: 1.
int recordWhatGitHanded(const QByteArray& role, const QList<QByteArray>& arguments);

}  // namespace brevio
