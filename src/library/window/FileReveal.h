#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace brevio {

// Gets the sentence to show when no program could show what was asked.
using RevealFailure = std::function<void(const QString& why)>;

// Shows a file selected in the desktop's file manager (the FileManager1
// service on the session bus), else opens its folder with the desktop's
// opener. `onFailure` hears when neither could (no file manager installed),
// or at once when there is nothing at the path to show.
void revealInFileManager(const QString& file, RevealFailure onFailure = {});
// Opens a folder in the desktop's file manager, likewise.
void openFolderInFileManager(const QString& folder, RevealFailure onFailure = {});

// The sentence for a folder nothing could show.
QString noFileManagerSentence(const QString& folder);
// The sentence for a file or folder that is not there to be shown.
QString notThereSentence(const QString& path);
// A failure shown as a message beside `parent` (on its own without one).
RevealFailure failureShownBeside(QWidget* parent);

}  // namespace brevio
