// The icon shelf is painted, so assistive tools learn its icons from these
// interfaces: the shelf is a container labelled "App icons" whose children
// are one button per icon, labelled with the icon's name, marked selected for
// the current choice, whose press picks it.

#include "ui/SnowLeopardShelf.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

namespace brevio {

namespace {

class ShelfIconAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  ShelfIconAccessible(SnowLeopardShelf* shelf, int index) : m_shelf(shelf), m_index(index) {}

  bool isValid() const override { return m_shelf && m_index < m_shelf->items().size(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return m_shelf ? m_shelf->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_shelf); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::Button; }

  QString text(QAccessible::Text kind) const override {
    if (!isValid() || kind != QAccessible::Name) return {};
    return displayName(m_shelf->items().at(m_index));
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return {};
    const QRectF frame = m_shelf->currentLayout().frames.value(m_index);
    return QRect(m_shelf->mapToGlobal(frame.topLeft().toPoint()), frame.size().toSize());
  }

  QAccessible::State state() const override {
    QAccessible::State state;
    state.selectable = true;
    state.selected = isValid() && m_shelf->items().at(m_index) == m_shelf->selection();
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && isValid()) m_shelf->pick(m_shelf->items().at(m_index));
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<SnowLeopardShelf> m_shelf;
  int m_index;
};

class ShelfAccessible : public QAccessibleWidget {
 public:
  explicit ShelfAccessible(SnowLeopardShelf* shelf) : QAccessibleWidget(shelf, QAccessible::Grouping) {
    for (int i = 0; i < shelf->items().size(); ++i) {
      m_children.append(QAccessible::registerAccessibleInterface(new ShelfIconAccessible(shelf, i)));
    }
  }

  ~ShelfAccessible() override {
    for (QAccessible::Id id : m_children) QAccessible::deleteAccessibleInterface(id);
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return QStringLiteral("App icons");
    return QAccessibleWidget::text(kind);
  }

  int childCount() const override { return int(m_children.size()); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= m_children.size()) return nullptr;
    return QAccessible::accessibleInterface(m_children.at(index));
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; i < m_children.size(); ++i)
      if (QAccessible::accessibleInterface(m_children.at(i)) == child) return i;
    return -1;
  }

 private:
  QList<QAccessible::Id> m_children;
};

QAccessibleInterface* shelfAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("brevio::SnowLeopardShelf"))
    if (auto* shelf = qobject_cast<SnowLeopardShelf*>(object)) return new ShelfAccessible(shelf);
  return nullptr;
}

}  // namespace

void installShelfAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(shelfAccessibleFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace brevio
