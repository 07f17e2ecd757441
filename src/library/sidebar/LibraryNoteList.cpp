#include "library/sidebar/LibraryNoteList.h"

#include "library/sidebar/LibraryRowLabel.h"
#include "library/sidebar/LibraryTexts.h"
#include "library/window/LibraryServices.h"
#include "library/window/LibraryState.h"
#include "platform/core/Clock.h"
#include "team/TeamLibraryModel.h"
#include "ui/InstantTip.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

namespace brevio {
namespace {

constexpr int kRowInset = 8;  // the row's highlight stands in from the list's edges
constexpr double kLabelWidth = 300 - 2 * kRowInset;
constexpr int kGapHeight = 18;

bool isExample(const MeetingNote& note) { return note.id == QLatin1String(kWelcomeNoteId); }

LibraryRowLabel rowLabelOf(const MeetingNote& note) {
  LibraryRowLabel label;
  label.title = note.title.isEmpty() ? QStringLiteral("Untitled meeting") : note.title;
  label.date = note.date;
  label.summary = note.summary.simplified();
  label.tags = note.tags;
  if (note.recovered) label.badges << NoteBadge::recovered();
  if (isExample(note)) label.badges << NoteBadge{QStringLiteral("Example"), std::nullopt};
  return label;
}

}  // namespace

QList<NoteGroup> libraryNoteGroups(const QList<MeetingNote>& visible, const QString& query,
                                   const std::optional<MeetingNote>& shownExample, const QDateTime& now) {
  QList<NoteGroup> groups;
  if (!query.isEmpty()) {
    groups.append({0, QString(), visible});
    return groups;
  }
  // Notes come newest first, so a day's notes follow each other: the local
  // day's bounds and title are worked out once for all of them (a note's
  // own conversion to local time is what ten thousand notes would cost).
  const QLocale locale;
  const QDate today = now.toLocalTime().date();
  qint64 dayStart = 0;
  qint64 dayEnd = 0;  // the last day's bounds, in milliseconds since the epoch
  QString title;
  for (const MeetingNote& note : visible) {
    if (!note.date || !note.date->isValid()) {
      title = QStringLiteral("Undated");
      dayEnd = dayStart;
    } else if (const qint64 at = note.date->toMSecsSinceEpoch(); at < dayStart || at >= dayEnd) {
      const QDate day = note.date->toLocalTime().date();
      dayStart = day.startOfDay().toMSecsSinceEpoch();
      dayEnd = day.addDays(1).startOfDay().toMSecsSinceEpoch();
      title = libraryGroupTitleOfDay(day, today, locale);
    }
    if (!groups.isEmpty() && groups.constLast().title == title)
      groups.last().notes.append(note);
    else
      groups.append({int(groups.size()), title, {note}});
  }
  if (shownExample) groups.append({int(groups.size()), QString(), {*shownExample}});
  return groups;
}

QList<NoteListRow> noteListRows(const QList<NoteGroup>& groups) {
  QList<NoteListRow> rows;
  qsizetype count = 0;
  for (const NoteGroup& group : groups) count += group.notes.size() + 1;
  rows.reserve(count);
  for (const NoteGroup& group : groups) {
    if (!group.title.isEmpty())
      rows.append({NoteListRow::Kind::header, group.title, {}});
    else if (!group.notes.isEmpty() && isExample(group.notes.constFirst()))
      rows.append({NoteListRow::Kind::gap, {}, {}});
    for (const MeetingNote& note : group.notes) rows.append({NoteListRow::Kind::note, {}, note});
  }
  return rows;
}

// ---- Model ---------------------------------------------------------------------

void NoteListModel::setRows(QList<NoteListRow> rows) {
  beginResetModel();
  m_rows = std::move(rows);
  m_rowOfId.clear();
  m_heights.resize(m_rows.size());
  // A note's height follows from its summary's lines and whether it has tags.
  int noteHeights[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  const QFontMetricsF summaryMetrics(LibraryRowLabel::summaryFont());
  for (int i = 0; i < m_rows.size(); ++i) {
    const NoteListRow& row = m_rows[i];
    if (row.kind == NoteListRow::Kind::header) {
      m_heights[i] = int(LibraryGroupLabel::kHeight);
    } else if (row.kind == NoteListRow::Kind::gap) {
      m_heights[i] = kGapHeight;
    } else {
      m_rowOfId.insert(row.note.id, i);
      const int lines = std::clamp(summaryLinesOf(row.note, summaryMetrics), 0, 2);
      int& height = noteHeights[lines][row.note.tags.isEmpty() ? 0 : 1];
      if (height < 0) height = int(rowLabelOf(row.note).heightWithSummaryLines(lines)) + 2;
      m_heights[i] = height;
    }
  }
  endResetModel();
}

void NoteListModel::forgetMeasures() {
  m_summaryLines.clear();
  m_latinAdvances.reset();
}

int NoteListModel::summaryLinesOf(const MeetingNote& note, const QFontMetricsF& metrics) {
  auto lines = m_summaryLines.constFind(note.summary);
  if (lines == m_summaryLines.cend()) {
    if (!m_latinAdvances) m_latinAdvances = LibraryRowLabel::latinAdvances(metrics);
    lines = m_summaryLines.insert(
        note.summary, LibraryRowLabel::summaryLines(note.summary.simplified(), kLabelWidth, metrics, &*m_latinAdvances));
  }
  return *lines;
}

int NoteListModel::rowOf(const QString& id) const { return m_rowOfId.value(id, -1); }

int NoteListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant NoteListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  const NoteListRow& row = m_rows[index.row()];
  if (role == Qt::DisplayRole) return row.kind == NoteListRow::Kind::note ? row.note.title : row.title;
  if (role == Qt::AccessibleTextRole && row.kind == NoteListRow::Kind::note)
    return QStringLiteral("Open ") + row.note.title;
  if (role == Qt::SizeHintRole) return QSize(280, m_heights[index.row()]);
  return {};
}

Qt::ItemFlags NoteListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return m_rows[index.row()].kind == NoteListRow::Kind::note ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// ---- Painting --------------------------------------------------------------------

class NoteRowDelegate : public QStyledItemDelegate {
 public:
  explicit NoteRowDelegate(LibraryNoteList& list) : QStyledItemDelegate(&list), m_list(list) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    return index.data(Qt::SizeHintRole).toSize();
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const NoteListRow& row = m_list.m_model.rows().at(index.row());
    const QWidget* widget = &m_list;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF rect = QRectF(option.rect).adjusted(kRowInset, 1, -kRowInset, -1);
    if (row.kind == NoteListRow::Kind::header) {
      LibraryGroupLabel{row.title}.paint(*painter, QRectF(option.rect).adjusted(kRowInset, 0, -kRowInset, 0), widget);
    } else if (row.kind == NoteListRow::Kind::note) {
      paintNote(*painter, rect, row.note, index.row(), widget);
    }
    painter->restore();
  }

 private:
  void paintNote(QPainter& painter, const QRectF& rect, const MeetingNote& note, int row, const QWidget* widget) const {
    const bool highlighted = m_list.isHighlighted(note.id);
    QPainterPath shape;
    shape.addRoundedRect(rect, 8, 8);
    if (highlighted) {
      painter.fillPath(shape, Theme::ink09().resolve(widget));
      painter.setPen(QPen(Theme::primaryLabel(widget, 0.05), 0.5));
      painter.drawPath(shape);
    } else if (row == m_list.m_hoverRow) {
      painter.fillPath(shape, Theme::ink04().resolve(widget));
    }
    LibraryRowLabel label = rowLabelOf(note);
    // Notes the team can read carry the team mark beside their date.
    if (m_list.m_state.team().shareState(note) >= TeamShareState::sharing) label.dateIcon = AppIcon::users;
    label.paint(painter, rect, widget);
  }

  LibraryNoteList& m_list;
};

// ---- View ------------------------------------------------------------------------

LibraryNoteList::LibraryNoteList(LibraryState& state, QWidget* parent) : QListView(parent), m_state(state) {
  setModel(&m_model);
  setItemDelegate(new NoteRowDelegate(*this));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSelectionMode(QAbstractItemView::NoSelection);
  setUniformItemSizes(false);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibleName(QStringLiteral("Meetings"));
  m_badgeTipArea = new QWidget(viewport());
  m_badgeTipArea->setObjectName(QStringLiteral("badgeTipArea"));
  m_badgeTipArea->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_badgeTipArea->hide();

  connect(&m_state, &LibraryState::changed, this, [this](LibraryState::Field field) {
    switch (field) {
      case LibraryState::Field::notes:
      case LibraryState::Field::query:
      case LibraryState::Field::activeTag:
      case LibraryState::Field::example:
        rebuild();
        break;
      case LibraryState::Field::selection:
        refreshHighlight();
        scrollToSelection();
        break;
      case LibraryState::Field::team:
      case LibraryState::Field::marked:
        refreshHighlight();
        break;
      default:
        break;
    }
  });
  rebuild();
}

void LibraryNoteList::rebuild() {
  const std::optional<MeetingNote> example = m_state.showsExample() ? m_state.example() : std::nullopt;
  m_model.setRows(noteListRows(libraryNoteGroups(m_state.visibleNotes(), m_state.query(), example, Clock::shared().now())));
  setViewportMargins(0, m_state.query().isEmpty() ? 0 : 12, 0, 0);
}

bool LibraryNoteList::isHighlighted(const QString& id) const {
  if (!m_state.marked().isEmpty()) return m_state.marked().contains(id);
  return m_state.selection() == id;
}

void LibraryNoteList::openNote(const MeetingNote& note, Qt::KeyboardModifiers modifiers) {
  const auto toggleSelection = [&] {
    m_state.setSelection(m_state.selection() == note.id ? std::nullopt : std::optional<QString>(note.id));
  };
  if (note.id == QLatin1String(kWelcomeNoteId)) {
    m_state.clearMarks();
    toggleSelection();
  } else if (modifiers & Qt::ShiftModifier) {
    m_state.markRange(note.id);
  } else if (modifiers & Qt::ControlModifier) {
    m_state.toggleMark(note.id);
  } else {
    m_state.clearMarks();
    toggleSelection();
  }
  m_state.setShowingSettings(false);
}

bool LibraryNoteList::isScrolled() const { return m_scrolled; }

void LibraryNoteList::setBottomInset(int inset) {
  m_bottomInset = inset;
  updateGeometries();
}

void LibraryNoteList::updateGeometries() {
  // The list's own range ends at the last row and would pull a position in
  // the inset back to it.
  const int value = verticalScrollBar()->value();
  QListView::updateGeometries();
  const int room = contentsSize().height() + m_bottomInset - viewport()->height();
  verticalScrollBar()->setRange(0, std::max(0, room));
  verticalScrollBar()->setValue(value);
}

QRect LibraryNoteList::noteRect(const QString& id) const {
  const int row = m_model.rowOf(id);
  return row < 0 ? QRect() : visualRect(m_model.index(row));
}

void LibraryNoteList::changeEvent(QEvent* event) {
  QListView::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    m_model.forgetMeasures();
    rebuild();
  }
}

void LibraryNoteList::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (event->button() != Qt::LeftButton) {
    QListView::mousePressEvent(event);
    return;
  }
  if (!index.isValid() || m_model.rows().at(index.row()).kind != NoteListRow::Kind::note) {
    // A click on the column below the rows: nothing selected, settings closed.
    m_state.setSelection(std::nullopt);
    m_state.setShowingSettings(false);
    return;
  }
  openNote(m_model.rows().at(index.row()).note, event->modifiers());
}

// The press before a double click already selected or marked; a second
// toggle would undo it.
void LibraryNoteList::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void LibraryNoteList::mouseMoveEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  const int row = index.isValid() ? index.row() : -1;
  if (row != m_hoverRow) {
    m_hoverRow = row;
    viewport()->update();
  }
  hoverBadge(event->position());
}

void LibraryNoteList::leaveEvent(QEvent* event) {
  m_hoverRow = -1;
  viewport()->update();
  hoverBadge(std::nullopt);
  QListView::leaveEvent(event);
}

std::optional<std::pair<QRect, QString>> LibraryNoteList::badgeTipAt(const QPointF& point) const {
  const QModelIndex index = indexAt(point.toPoint());
  if (!index.isValid() || m_model.rows().at(index.row()).kind != NoteListRow::Kind::note) return std::nullopt;
  const LibraryRowLabel label = rowLabelOf(m_model.rows().at(index.row()).note);
  const QList<QRectF> rects = label.badgeRects(QRectF(visualRect(index)).adjusted(kRowInset, 1, -kRowInset, -1));
  for (qsizetype i = 0; i < rects.size(); ++i)
    if (rects[i].contains(point) && label.badges[i].tip) return std::pair(rects[i].toAlignedRect(), *label.badges[i].tip);
  return std::nullopt;
}

// Badges are painted, not widgets: a stand-in the size of the badge under
// the pointer carries its tip, told by hand when the pointer comes and goes.
void LibraryNoteList::hoverBadge(const std::optional<QPointF>& point) {
  const std::optional<std::pair<QRect, QString>> tip = point ? badgeTipAt(*point) : std::nullopt;
  const bool same = tip && m_badgeTipArea->isVisible() && m_badgeTipArea->geometry() == tip->first &&
                    InstantTipModifier::of(m_badgeTipArea)->text() == tip->second;
  if (same) return;
  if (m_badgeTipArea->isVisible()) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(m_badgeTipArea, &leave);
    m_badgeTipArea->hide();
  }
  if (!tip) return;
  m_badgeTipArea->setGeometry(tip->first);
  instantTip(m_badgeTipArea, tip->second, 0.7);
  m_badgeTipArea->show();
  QEnterEvent enter(QPointF(0, 0), QPointF(0, 0), QPointF(0, 0));
  QCoreApplication::sendEvent(m_badgeTipArea, &enter);
}

void LibraryNoteList::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  if (!index.isValid() || m_model.rows().at(index.row()).kind != NoteListRow::Kind::note) return;
  Q_EMIT noteMenuRequested(m_model.rows().at(index.row()).note, event->globalPos());
}

void LibraryNoteList::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  const bool scrolled = verticalScrollBar()->value() > 0;
  if (scrolled == m_scrolled) return;
  m_scrolled = scrolled;
  Q_EMIT scrolledChanged(scrolled);
}

void LibraryNoteList::scrollToSelection() {
  if (!m_state.selection()) return;
  const int row = m_model.rowOf(*m_state.selection());
  if (row >= 0) scrollTo(m_model.index(row), QAbstractItemView::EnsureVisible);
}

void LibraryNoteList::refreshHighlight() { viewport()->update(); }

}  // namespace brevio
