#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QMimeType;
class QPlainTextEdit;
class QPushButton;

namespace brevio {

// The one window that shows a note's attached file without leaving the app:
// a picture scaled to fit, the start of a text file, or the file's icon,
// name and size for anything else. It holds one file at a time; closing it
// forgets the file.
class NotePreviewPanel : public QWidget {
  Q_OBJECT

 public:
  static NotePreviewPanel* shared();
  // The shared panel when one was made; never makes one.
  static NotePreviewPanel* existing();

  // The file `path` of the notes folder `vaultRoot`, read through its room.
  void showPreview(const QString& path, const QString& vaultRoot);
  QString previewedFile() const { return m_file; }
  // "Open…": hands the file to its default program once the user agrees.
  void openShownFile();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  explicit NotePreviewPanel(QWidget* parent = nullptr);
  void showPicture(QByteArray bytes, const QMimeType& type);
  void showText(const QByteArray& head);
  void showSummary(const QMimeType& type);

  QString m_file;
  QLabel* m_name = nullptr;
  QLabel* m_picture = nullptr;
  QPlainTextEdit* m_text = nullptr;
  QLabel* m_details = nullptr;
  QPushButton* m_open = nullptr;
};

}  // namespace brevio
