#pragma once

#include <QString>

namespace brevio {

// Shows a file selected in the desktop's file manager (the FileManager1
// service on the session bus), else opens its folder.
void revealInFileManager(const QString& file);

}  // namespace brevio
