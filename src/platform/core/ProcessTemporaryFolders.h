#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

namespace brevio {

// Temporary folders the app makes in the system's temporary folder, named
// after the process that made them ("<prefix>-<pid>-XXXXXX"), so that what
// a crash or a kill left behind can be told from the folders of work still
// going, in this copy of the app or in another one.
inline constexpr char kGitRunFolderPrefix[] = "tavlin-git";  // each confined git run's
inline constexpr char kNamespaceProbeFolderPrefix[] = "tavlin-namespaces";  // the namespace probe's
inline constexpr char kDecodedRecordingFolderPrefix[] = "brevio-again";  // a recording decoded to be transcribed again

// Every prefix above.
QStringList processTemporaryFolderPrefixes();

// The template of a QTemporaryDir with `prefix`, naming this process.
QString processTemporaryFolderTemplate(const QString& prefix);

// Removes the folders under `folder` named with one of `prefixes` whose
// process is no longer alive. A folder of a live process, another user's, a
// link, or anything else named otherwise stays. How many were removed.
int removeTemporaryFoldersOfEndedProcesses(const QStringList& prefixes, const QString& folder = QDir::tempPath());

}  // namespace brevio
