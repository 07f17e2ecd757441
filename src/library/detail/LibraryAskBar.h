#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace brevio {

class CopyAction;
class DeleteAction;
class LibraryView;
class ShareAction;

// The bottom of the main card: the answer to the last question (while one
// streams or shows), and the row of the ask field and the selected note's
// actions (copy, share, delete).
class LibraryAskBar : public QWidget {
  Q_OBJECT

 public:
  explicit LibraryAskBar(LibraryView& view, QWidget* parent = nullptr);

  void refresh();
  // Return in the field: hands the text, untrimmed, to the ask action with
  // the selected note, and empties the field.
  void submit();

  QLineEdit* askField() const { return m_field; }
  QWidget* answerCard() const { return m_card; }
  QLabel* questionLabel() const { return m_question; }
  QLabel* thinkingLabel() const { return m_thinking; }
  // The answer as rendered note Markdown, and its text as shown.
  QScrollArea* answerArea() const { return m_answer; }
  QString answerShownText() const;
  CopyAction* copyAnswerButton() const { return m_copyAnswer; }
  QToolButton* dismissButton() const { return m_dismiss; }
  QWidget* noteActions() const { return m_actions; }
  CopyAction* copyNoteButton() const { return m_copyNote; }
  ShareAction* shareButton() const { return m_share; }
  DeleteAction* deleteButton() const { return m_delete; }
  // The share button's menu while it is open (with a team): the team entry,
  // a separator, "Share…".
  QMenu* shareMenu() const;
  // What the copy button copies now: the notes on the notes tab, else the
  // transcript.
  QString noteCopyText() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void shareSelectedNote();
  void exportSelectedNote();
  void showShareMenu(const QPoint& pointer);

  LibraryView& m_view;
  QWidget* m_card = nullptr;
  QLabel* m_question = nullptr;
  QLabel* m_thinking = nullptr;
  QScrollArea* m_answer = nullptr;
  CopyAction* m_copyAnswer = nullptr;
  QToolButton* m_dismiss = nullptr;
  QWidget* m_row = nullptr;
  QLineEdit* m_field = nullptr;
  QWidget* m_actions = nullptr;
  CopyAction* m_copyNote = nullptr;
  ShareAction* m_share = nullptr;
  DeleteAction* m_delete = nullptr;
  QPointer<QMenu> m_shareMenu;
  QString m_shownAnswer;
};

}  // namespace brevio
