#include "ui/FolderChooserDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace brevio {

bool isFolderToMake(const QString& path) {
  if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
  QFileInfo nearest(QDir::cleanPath(path));
  if (nearest.exists() || nearest.isSymLink()) return false;
  while (!nearest.exists() && !nearest.isSymLink() && !nearest.isRoot()) nearest = QFileInfo(nearest.path());
  return nearest.isDir();
}

FolderChooserDialog::FolderChooserDialog(QWidget* parent, const QString& startFolder, const QString& acceptLabel)
    : QFileDialog(parent, QString(), startFolder) {
  // Qt's own dialog, in the app's appearance and with the accept below; a
  // desktop's native one would do neither.
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::Directory);
  setOption(QFileDialog::ShowDirsOnly);
  setLabelText(QFileDialog::Accept, acceptLabel);
  // Qt's dialog disables its accept button for a folder that does not
  // exist; it answers each edit of the name before this does.
  if (auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
    connect(field, &QLineEdit::textChanged, this, [this] { allowAFolderToMake(); });
}

void FolderChooserDialog::allowAFolderToMake() {
  const QStringList files = selectedFiles();
  if (files.size() != 1 || !isFolderToMake(files.first())) return;
  if (auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
    if (QPushButton* accept = buttons->button(QDialogButtonBox::Open)) accept->setEnabled(true);
}

QString FolderChooserDialog::chosenFolder() const {
  if (!m_toMake.isEmpty()) return m_toMake;
  const QStringList files = selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

void FolderChooserDialog::accept() {
  const QStringList files = selectedFiles();
  if (files.size() == 1 && isFolderToMake(files.first())) {
    m_toMake = QDir::cleanPath(files.first());
    QDialog::accept();
    return;
  }
  m_toMake.clear();
  QFileDialog::accept();
}

}  // namespace brevio
