#include "library/sidebar/SharedNotesList.h"

#include "library/sidebar/LibraryRowLabel.h"
#include "library/sidebar/LibraryTexts.h"
#include "platform/core/Clock.h"
#include "ui/EmptyState.h"
#include "ui/Theme.h"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QStyledItemDelegate>

namespace brevio {
namespace {

constexpr int kRowInset = 8;  // the hover list's side padding
constexpr double kLabelWidth = 300 - 2 * kRowInset;
constexpr int kFootPadding = 60;

LibraryRowLabel rowLabelOf(const SharedListEntry& entry) {
  LibraryRowLabel label;
  label.title = entry.title();
  label.date = entry.date;
  label.summary = QStringLiteral("Shared by ") + entry.author();
  if (!entry.isOwn() && entry.teammate().isNew) label.badges << NoteBadge{QStringLiteral("New"), std::nullopt};
  return label;
}

}  // namespace

QList<SharedEntryGroup> groupedSharedEntries(const QList<SharedListEntry>& entries, const QDateTime& now) {
  QList<SharedEntryGroup> groups;
  for (const SharedListEntry& entry : entries) {
    const QString title = libraryGroupTitle(entry.date, now);
    if (!groups.isEmpty() && groups.constLast().title == title)
      groups.last().entries.append(entry);
    else
      groups.append({title, {entry}});
  }
  return groups;
}

QString sharedEntryAccessibility(const SharedListEntry& entry) {
  return QStringLiteral("Open ") + entry.title() + QStringLiteral(", shared by ") + entry.author();
}

// ---- Model -------------------------------------------------------------------------

void SharedListModel::setGroups(const QList<SharedEntryGroup>& groups, int footHeight) {
  beginResetModel();
  m_rows.clear();
  for (const SharedEntryGroup& group : groups) {
    m_rows.append({group.title, std::nullopt});
    for (const SharedListEntry& entry : group.entries) m_rows.append({QString(), entry});
  }
  if (!m_rows.isEmpty()) m_rows.append({QString(), std::nullopt, footHeight});
  endResetModel();
}

int SharedListModel::rowOf(const QString& entryId) const {
  for (int i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].entry && m_rows[i].entry->id() == entryId) return i;
  return -1;
}

int SharedListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant SharedListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  const Row& row = m_rows[index.row()];
  if (role == Qt::DisplayRole) return row.entry ? row.entry->title() : row.header;
  if (role == Qt::AccessibleTextRole && row.entry) return sharedEntryAccessibility(*row.entry);
  if (role == Qt::SizeHintRole) {
    const int height = row.entry    ? int(rowLabelOf(*row.entry).heightFor(kLabelWidth)) + 2
                       : row.spacer ? row.spacer
                                    : int(LibraryGroupLabel::kHeight);
    return QSize(280, height);
  }
  return {};
}

Qt::ItemFlags SharedListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return m_rows[index.row()].entry ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// ---- Painting ------------------------------------------------------------------------

class SharedRowDelegate : public QStyledItemDelegate {
 public:
  SharedRowDelegate(SharedNotesList& list, QObject* parent) : QStyledItemDelegate(parent), m_list(list) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    return index.data(Qt::SizeHintRole).toSize();
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const SharedListModel::Row& row = m_list.m_model.rows().at(index.row());
    const QWidget* look = &m_list;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (row.spacer) {
      // nothing: room below the last entry
    } else if (!row.entry) {
      LibraryGroupLabel{row.header}.paint(*painter, QRectF(option.rect).adjusted(kRowInset, 0, -kRowInset, 0), look);
    } else {
      const QRectF rect = QRectF(option.rect).adjusted(kRowInset, 1, -kRowInset, -1);
      QPainterPath shape;
      shape.addRoundedRect(rect, 8, 8);
      // The hover highlight never sits on the open row.
      if (m_list.isActive(*row.entry)) {
        painter->fillPath(shape, Theme::ink09().resolve(look));
        painter->setPen(QPen(Theme::primaryLabel(look, 0.05), 0.5));
        painter->drawPath(shape);
      } else if (index.row() == m_list.m_hoverRow) {
        painter->fillPath(shape, Theme::ink04().resolve(look));
      }
      rowLabelOf(*row.entry).paint(*painter, rect, look);
    }
    painter->restore();
  }

 private:
  SharedNotesList& m_list;
};

// ---- View ----------------------------------------------------------------------------

SharedNotesList::SharedNotesList(ActiveTest isActive, OpenAction onOpen, QWidget* parent)
    : QWidget(parent), m_isActive(std::move(isActive)), m_onOpen(std::move(onOpen)) {
  setObjectName(QStringLiteral("sharedNotesList"));
  m_stack = new QStackedLayout(this);
  m_list = new QListView(this);
  m_list->setModel(&m_model);
  m_list->setItemDelegate(new SharedRowDelegate(*this, m_list));
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_list->setSelectionMode(QAbstractItemView::NoSelection);
  m_list->setUniformItemSizes(false);
  m_list->setFocusPolicy(Qt::NoFocus);
  m_list->setMouseTracking(true);
  m_list->viewport()->setMouseTracking(true);
  m_list->setAutoFillBackground(false);
  m_list->viewport()->setAutoFillBackground(false);
  m_list->setAttribute(Qt::WA_TranslucentBackground);
  m_list->setAccessibleName(QStringLiteral("Shared notes"));
  m_list->viewport()->installEventFilter(this);
  m_stack->addWidget(m_list);

  EmptyState::Content content;
  content.headline = QStringLiteral("Nothing shared yet");
  content.subline = QStringLiteral("Meetings shared with your team show up here.");
  m_empty = new EmptyState(content, this);
  m_stack->addWidget(m_empty);
  m_stack->setCurrentWidget(m_empty);
}

void SharedNotesList::setEntries(const QList<SharedListEntry>& entries) {
  m_entries = entries;
  m_hoverRow = -1;
  m_model.setGroups(groupedSharedEntries(entries, Clock::shared().now()), kFootPadding + m_bottomInset);
  m_stack->setCurrentWidget(entries.isEmpty() ? static_cast<QWidget*>(m_empty) : m_list);
}

void SharedNotesList::refreshActive() { m_list->viewport()->update(); }

void SharedNotesList::open(const SharedListEntry& entry) {
  if (m_onOpen) m_onOpen(entry);
}

void SharedNotesList::setBottomInset(int inset) {
  m_bottomInset = inset;
  setEntries(m_entries);
}

QRect SharedNotesList::entryRect(const QString& entryId) const {
  const int row = m_model.rowOf(entryId);
  return row < 0 ? QRect() : m_list->visualRect(m_model.index(row));
}

bool SharedNotesList::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_list->viewport()) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::MouseMove) {
    const QModelIndex index = m_list->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    const int row = index.isValid() ? index.row() : -1;
    if (row != m_hoverRow) {
      m_hoverRow = row;
      m_list->viewport()->update();
    }
  } else if (event->type() == QEvent::Leave) {
    m_hoverRow = -1;
    m_list->viewport()->update();
  } else if (event->type() == QEvent::MouseButtonPress) {
    auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::LeftButton) return false;
    const QModelIndex index = m_list->indexAt(press->position().toPoint());
    if (index.isValid() && m_model.rows().at(index.row()).entry) {
      const SharedListEntry entry = *m_model.rows().at(index.row()).entry;
      open(entry);
      return true;
    }
  } else if (event->type() == QEvent::MouseButtonDblClick) {
    return true;  // the press already opened or closed the entry
  }
  return false;
}

}  // namespace brevio
