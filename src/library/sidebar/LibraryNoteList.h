#pragma once

#include "vault/MeetingNote.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

#include <array>
#include <functional>
#include <optional>
#include <utility>

namespace brevio {

class LibraryState;

// A run of neighbouring notes under one date title (empty while searching
// and for the welcome note at the end).
struct NoteGroup {
  int offset = 0;
  QString title;
  QList<MeetingNote> notes;
};

// The list's groups: one untitled group of results while a query is typed,
// else runs of notes with the same date title, then the welcome note alone
// when it is offered.
QList<NoteGroup> libraryNoteGroups(const QList<MeetingNote>& visible, const QString& query,
                                   const std::optional<MeetingNote>& shownExample, const QDateTime& now);

// One line of the list: a group title, the gap before the welcome note, or a
// note.
struct NoteListRow {
  enum class Kind { header, gap, note };
  Kind kind = Kind::note;
  QString title;
  MeetingNote note;
};
QList<NoteListRow> noteListRows(const QList<NoteGroup>& groups);

// The rows of the list as a flat model; the view paints them.
class NoteListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  void setRows(QList<NoteListRow> rows);
  // Drops the measured summaries, for a change of fonts.
  void forgetMeasures();
  const QList<NoteListRow>& rows() const { return m_rows; }
  // The row of the note with this identifier, -1 when not listed.
  int rowOf(const QString& id) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  int summaryLinesOf(const MeetingNote& note, const QFontMetricsF& metrics);

  QList<NoteListRow> m_rows;
  QList<int> m_heights;  // of each row, measured when the rows are set
  QHash<QString, int> m_rowOfId;
  // Lines each summary takes, kept across rebuilds: measuring text is what
  // laying out thousands of rows costs, and a search rebuilds them per key.
  QHash<QString, int> m_summaryLines;
  std::optional<std::array<double, 256>> m_latinAdvances;  // of the summary font
};

// The sidebar's meeting list. Clicks select, Command(Ctrl)-clicks and
// Shift-clicks mark; a right-click asks for the note menu.
class LibraryNoteList : public QListView {
  Q_OBJECT

 public:
  explicit LibraryNoteList(LibraryState& state, QWidget* parent = nullptr);

  // Rebuilds the rows from the model (notes, filter, search, welcome note).
  void rebuild();
  NoteListModel& listModel() { return m_model; }
  // The highlight rule: the marks while there are any, else the selection.
  bool isHighlighted(const QString& id) const;
  // The click handler with the modifiers held at the click.
  void openNote(const MeetingNote& note, Qt::KeyboardModifiers modifiers);
  bool isScrolled() const;
  // Room below the last row, so it can scroll out from under what stands
  // over the list's foot.
  void setBottomInset(int inset);
  // Where a listed note is drawn, in viewport coordinates.
  QRect noteRect(const QString& id) const;
  // The badge with a tip at a point of the viewport: where it is drawn and
  // its tip.
  std::optional<std::pair<QRect, QString>> badgeTipAt(const QPointF& point) const;
  // What carries the tip of the badge under the pointer.
  QWidget* badgeTipArea() const { return m_badgeTipArea; }

 Q_SIGNALS:
  void noteMenuRequested(const MeetingNote& note, const QPoint& globalPosition);
  void scrolledChanged(bool scrolled);

 protected:
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void updateGeometries() override;

 private:
  void scrollToSelection();
  void hoverBadge(const std::optional<QPointF>& point);
  void refreshHighlight();

  LibraryState& m_state;
  NoteListModel m_model;
  bool m_scrolled = false;
  int m_hoverRow = -1;
  int m_bottomInset = 0;
  QWidget* m_badgeTipArea = nullptr;
  friend class NoteRowDelegate;
};

}  // namespace brevio
