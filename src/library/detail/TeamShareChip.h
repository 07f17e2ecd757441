#pragma once

#include "team/TeamLibraryModel.h"
#include "vault/MeetingNote.h"

#include <QToolButton>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace brevio {

class TagChip;

// The "Shared" chip as a pull-down: the people a share reaches, then
// "Stop sharing". Drawn as the tag chip it shows, without a menu arrow.
class TeamShareChipMenu : public QToolButton {
  Q_OBJECT

 public:
  TeamShareChipMenu(const MeetingNote& note, TeamLibraryModel& model, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MeetingNote m_note;
  TeamLibraryModel& m_model;
};

// Where one note stands with the team, beside its tags: nothing while it is
// not shared, "Sharing…" while a share is under way, the "Shared" chip, and
// after an edit "Changes not shared" with a "Share changes" button; then the
// model's receipt or error line. It keeps no state: every change of the
// model redraws it.
class TeamShareChip : public QWidget {
  Q_OBJECT

 public:
  TeamShareChip(const MeetingNote& note, TeamLibraryModel& model, QWidget* parent = nullptr);

  void setNote(const MeetingNote& note);
  TeamShareState shownState() const { return m_shown; }

 private:
  void rebuild();

  MeetingNote m_note;
  TeamLibraryModel& m_model;
  QHBoxLayout* m_row;
  TeamShareState m_shown = TeamShareState::unavailable;
  std::optional<QString> m_line;
  bool m_built = false;
};

}  // namespace brevio
