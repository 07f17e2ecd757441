#pragma once

#include "screen/ScreenContextStore.h"
#include "screen/ScreenFrame.h"

#include <QList>
#include <QString>

#include <optional>

namespace brevio {

// The frames kept for one recording, in the order they were kept, and the
// session folder that holds their images.
struct ScreenFrameSet {
  QList<ScreenFrame> frames;
  QString directory;

  // The image of frames[index]: only a file that lies inside `directory` once
  // links and ".." are resolved, since the index names files by text.
  std::optional<QString> imagePath(qsizetype index) const;
};

// The frames kept in the session folder `session` under `root`. None for a
// name that is no safe session id, and when the folder's index is missing,
// damaged or empty.
std::optional<ScreenFrameSet> loadSessionFrames(const QString& session, const QString& root);

// The frames kept for the recording file `recording` (a note's audio file):
// its name without the extension names the session folder under `root`.
// None without a recording, for a name that is no safe session id, and when
// the folder's index is missing, damaged or empty.
std::optional<ScreenFrameSet> loadScreenFrames(const std::optional<QString>& recording,
                                               const QString& root = ScreenContextStore::rootFolder());

// True when the file's content is a picture (never a program or a desktop
// entry with a picture's name), so handing it to the desktop opens a viewer.
bool isPictureFile(const QString& path);

}  // namespace brevio
