#pragma once

#include <QFileDialog>

namespace brevio {

// Whether `path` (absolute) names a folder the app can make when it first
// needs it: it does not exist yet and the nearest part of it that exists is
// a folder. A path under a file, or a relative one, cannot be.
bool isFolderToMake(const QString& path);

// The chooser of a folder the app keeps things in. Besides an existing
// folder it takes the name of one that does not exist yet, typed into its
// field, which the app makes when it first writes there; Qt's own dialog
// answered such a name with "Directory not found".
class FolderChooserDialog : public QFileDialog {
  Q_OBJECT

 public:
  FolderChooserDialog(QWidget* parent, const QString& startFolder, const QString& acceptLabel);
  // The folder chosen once the dialog was accepted.
  QString chosenFolder() const;

 public Q_SLOTS:
  void accept() override;

 private:
  void allowAFolderToMake();

  QString m_toMake;
};

}  // namespace brevio
