#pragma once

#include <QString>

namespace brevio {

// What became of a folder the application needs to be there.
struct MadeFolder {
  enum class State {
    present,  // it was there already
    made,     // it was missing and is made now
    failed,   // it is not there as a folder: `error` and `blocker` say why
  };
  State state = State::failed;
  int error = 0;    // the errno of the step that failed
  QString blocker;  // the path that step was on: the folder or one above it
  bool blockerIsLink = false;  // `blocker` is a link (to nothing, or to no folder)

  bool isThere() const { return state != State::failed; }
};

// Makes `path` and every missing folder above it, each `permissions` (less
// the umask), when `path` is missing; a folder that is there, or one that
// cannot be opened for another reason than being missing (no permission to
// reach it), is never made over. The path may pass through links the user
// made; a link standing where a folder is to be made is never followed:
// nothing is made where it points.
MadeFolder makeFolderIfMissing(const QString& path, int permissions = 0700);

}  // namespace brevio
