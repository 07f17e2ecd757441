#pragma once

#include "team/SharedListEntry.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>

class QListView;
class QStackedLayout;

namespace brevio {

class EmptyState;

// A run of neighbouring shared-list entries under one date title.
struct SharedEntryGroup {
  QString title;
  QList<SharedListEntry> entries;
};

// Groups the entries in their order: an entry joins the group before it when
// their date titles match, so two groups may carry the same title.
QList<SharedEntryGroup> groupedSharedEntries(const QList<SharedListEntry>& entries, const QDateTime& now);

// What a shared-list row reads out: "Open <title>, shared by <author>".
QString sharedEntryAccessibility(const SharedListEntry& entry);

// The rows of the shared list as a flat model: date titles and entries.
class SharedListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  struct Row {
    QString header;  // a date title, when this row is one
    std::optional<SharedListEntry> entry;
    int spacer = 0;  // the room after the last entry, when this row is it
  };

  using QAbstractListModel::QAbstractListModel;
  // The groups' rows, then room of `footHeight` so the last entry can scroll
  // out from under what stands over the list's foot.
  void setGroups(const QList<SharedEntryGroup>& groups, int footHeight);
  const QList<Row>& rows() const { return m_rows; }
  int rowOf(const QString& entryId) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  QList<Row> m_rows;
};

// The notes shared with the team, the user's own and teammates', grouped by
// date; teammates' notes not opened yet carry "New". The owner supplies the
// entries, tells which one is open and decides what opening one does.
class SharedNotesList : public QWidget {
  Q_OBJECT

 public:
  using ActiveTest = std::function<bool(const SharedListEntry&)>;
  using OpenAction = std::function<void(const SharedListEntry&)>;

  SharedNotesList(ActiveTest isActive, OpenAction onOpen, QWidget* parent = nullptr);

  void setEntries(const QList<SharedListEntry>& entries);
  const QList<SharedListEntry>& entries() const { return m_entries; }
  // Redraws after the open entry changed.
  void refreshActive();
  bool isActive(const SharedListEntry& entry) const { return m_isActive && m_isActive(entry); }
  void open(const SharedListEntry& entry);
  // Room below the last row, for what stands over the list's foot.
  void setBottomInset(int inset);

  QListView* listView() const { return m_list; }
  EmptyState* emptyState() const { return m_empty; }
  const SharedListModel& model() const { return m_model; }
  // Where an entry is drawn, in the list viewport's coordinates.
  QRect entryRect(const QString& entryId) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ActiveTest m_isActive;
  OpenAction m_onOpen;
  QList<SharedListEntry> m_entries;
  SharedListModel m_model;
  QStackedLayout* m_stack = nullptr;
  int m_bottomInset = 0;
  QListView* m_list = nullptr;
  EmptyState* m_empty = nullptr;
  int m_hoverRow = -1;
  friend class SharedRowDelegate;
};

}  // namespace brevio
