#include "library/window/LibraryClickAway.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace brevio {
namespace {

bool isTextInput(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
         qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

}  // namespace

bool clickKeepsTextFocus(const QWidget* hit) {
  if (!hit) return false;
  return isTextInput(hit) || isTextInput(hit->parentWidget());
}

LibraryClickAway::LibraryClickAway(QWidget& window) : QObject(&window), m_window(&window) {
  qApp->installEventFilter(this);
}

LibraryClickAway::~LibraryClickAway() { qApp->removeEventFilter(this); }

bool LibraryClickAway::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress || !m_window) return false;
  if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
  auto* hit = qobject_cast<QWidget*>(watched);
  if (!hit || hit->window() != m_window) return false;
  if (clickKeepsTextFocus(hit)) return false;
  if (QWidget* focus = m_window->focusWidget()) focus->clearFocus();
  return false;
}

}  // namespace brevio
