#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace brevio {

// What in a git attributes file keeps the notes folder from git.
struct AttributesFinding {
  int line = 0;         // from 1
  QString driver;       // "filter=lfs": a filter, diff or merge driver it names
  QString unreadable;   // or why the line cannot be read ("a byte that is not UTF-8")
};

// The first line of a git attributes file (.gitattributes, info/attributes)
// that names a filter, diff or merge driver (git runs the program such a
// driver's settings name, the user's own included), or that cannot be read.
// Every word of every line but comments is looked at, patterns and macro
// definitions alike, and case is ignored: nothing refused can hide in a
// quoted pattern.
std::optional<AttributesFinding> driverAttribute(const QByteArray& bytes);

}  // namespace brevio
