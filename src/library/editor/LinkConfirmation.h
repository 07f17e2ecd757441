#pragma once

#include <QDialog>
#include <QUrl>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace brevio {

// Asks before a link from a note starts another program: names that program
// when the desktop says which one it is, and shows the whole address, so a
// link whose text says one thing and whose target another is seen for what
// it is.
class LinkConfirmation : public QDialog {
  Q_OBJECT

 public:
  // `application` is the program's name, empty when unknown.
  LinkConfirmation(const QUrl& url, const QString& application, QWidget* parent = nullptr);

  QUrl url() const { return m_url; }
  QString message() const;
  QString address() const;
  QPushButton* openButton() const { return m_open; }
  QPushButton* cancelButton() const { return m_cancel; }

 private:
  QUrl m_url;
  QLabel* m_message = nullptr;
  QPlainTextEdit* m_address = nullptr;
  QPushButton* m_open = nullptr;
  QPushButton* m_cancel = nullptr;
};

}  // namespace brevio
