#pragma once

#include "vault/MeetingNote.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace brevio {

// One note shown whole: its title, date, attendees and tags, then its notes
// or its transcript. Read-only; the note is read again when the library
// rebuilds the view.
class MeetingDetailView : public QWidget {
  Q_OBJECT

 public:
  explicit MeetingDetailView(const MeetingNote& note, int tab, QWidget* parent = nullptr);

  const MeetingNote& note() const { return m_note; }
  int tab() const { return m_tab; }
  void setTab(int tab);
  // What the body shows now, as plain text.
  QString bodyText() const;

 Q_SIGNALS:
  void tabChanged(int tab);

 private:
  void showTab();

  MeetingNote m_note;
  int m_tab = 0;
  QLabel* m_title = nullptr;
  QPushButton* m_notesTab = nullptr;
  QPushButton* m_transcriptTab = nullptr;
  QTextBrowser* m_body = nullptr;
};

}  // namespace brevio
