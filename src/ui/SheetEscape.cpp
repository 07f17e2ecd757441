#include "ui/SheetEscape.h"

#include <QKeyEvent>

namespace brevio {

bool isPlainEscape(const QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  return key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
}

bool claimEscapeShortcut(QEvent* event) {
  if (event->type() != QEvent::ShortcutOverride || !isPlainEscape(event)) return false;
  event->accept();
  return true;
}

}  // namespace brevio
