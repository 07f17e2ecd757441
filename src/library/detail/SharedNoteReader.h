#pragma once

#include "team/SharedNoteItem.h"

#include <QLocale>
#include <QScrollArea>

class QLabel;

namespace brevio {

class NotesMarkdownView;

// "Shared by Ana · Dec 15, 3:04 PM": the author and when the note was shared,
// in the locale's abbreviated month, day, hour and minute.
QString sharedNoteByline(const SharedNoteItem& item, const QLocale& locale = QLocale());

// One teammate's shared note, read-only: its title, who shared it and when,
// and its text, whose task boxes cannot be ticked.
class SharedNoteReader : public QScrollArea {
  Q_OBJECT

 public:
  explicit SharedNoteReader(const SharedNoteItem& item, QWidget* parent = nullptr);

  const SharedNoteItem& item() const { return m_item; }
  QLabel* titleLabel() const { return m_title; }
  QLabel* bylineLabel() const { return m_byline; }
  NotesMarkdownView* body() const { return m_body; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void colourByline();

  SharedNoteItem m_item;
  QLabel* m_title = nullptr;
  QLabel* m_byline = nullptr;
  NotesMarkdownView* m_body = nullptr;
};

}  // namespace brevio
