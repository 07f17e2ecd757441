#pragma once

#include "team/TeamLibraryModel.h"
#include "vault/MeetingNote.h"

#include <QWidget>

#include <functional>

class QScrollArea;

namespace brevio {

// The card that shows exactly what leaves this computer before a note is
// first shared: who can read it, the note's title and shareable text, what
// is never shared, and "Cancel" / "Share". A note too tall for the space
// gets its text in a scroll area (320, else 200 high).
class TeamSharePreviewCard : public QWidget {
  Q_OBJECT

 public:
  TeamSharePreviewCard(const MeetingNote& note, TeamLibraryModel& model, std::function<void()> onCancel,
                       std::function<void()> onShare, QWidget* parent = nullptr);

  // Picks the first layout whose height fits `available` (capped at 540).
  void fitInto(int available);
  int scrollHeight() const { return m_scrollHeight; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* m_preview = nullptr;
  QScrollArea* m_scroll = nullptr;
  int m_scrollHeight = 0;  // 0: the full card
};

// The dimmed backdrop with the card in its middle, over the library while
// the model holds a note to preview. A click on the backdrop, Escape or
// "Cancel" closes it; Return or "Share" closes it and starts the share.
class TeamSharePreviewModal : public QWidget {
  Q_OBJECT

 public:
  TeamSharePreviewModal(const MeetingNote& note, TeamLibraryModel& model, QWidget* parent = nullptr);
  TeamSharePreviewCard* card() const { return m_card; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void close();
  void share();

  MeetingNote m_note;
  TeamLibraryModel& m_model;
  TeamSharePreviewCard* m_card;
};

}  // namespace brevio
