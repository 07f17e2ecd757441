#include "dictation/OwnWindowFocus.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace brevio::OwnWindowFocus {

namespace {

const QString kTextInterface = QStringLiteral("org.a11y.atspi.Text");
const QString kEditableInterface = QStringLiteral("org.a11y.atspi.EditableText");

QWidget* focused() { return QApplication::focusWidget(); }

}  // namespace

AccessibleRef element() { return {QStringLiteral(":own"), QStringLiteral("/focus")}; }

bool isOwn(const AccessibleRef& ref) { return ref == element(); }

FocusLookup lookUp() { return focused() ? FocusLookup::of(element()) : FocusLookup::nothing(); }

std::optional<int> role() {
  QWidget* widget = focused();
  if (auto* line = qobject_cast<QLineEdit*>(widget))
    return line->echoMode() == QLineEdit::Normal ? AtspiRole::entry : AtspiRole::passwordText;
  if (qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget)) return AtspiRole::text;
  return std::nullopt;
}

QSet<QString> interfaces() {
  QWidget* widget = focused();
  if (auto* line = qobject_cast<QLineEdit*>(widget))
    return line->isReadOnly() ? QSet<QString>{kTextInterface} : QSet<QString>{kTextInterface, kEditableInterface};
  if (auto* edit = qobject_cast<QTextEdit*>(widget))
    return edit->isReadOnly() ? QSet<QString>{kTextInterface} : QSet<QString>{kTextInterface, kEditableInterface};
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
    return plain->isReadOnly() ? QSet<QString>{kTextInterface} : QSet<QString>{kTextInterface, kEditableInterface};
  return {};
}

std::optional<QString> text() {
  QWidget* widget = focused();
  if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->text();
  if (auto* edit = qobject_cast<QTextEdit*>(widget)) return edit->toPlainText();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) return plain->toPlainText();
  return std::nullopt;
}

std::optional<qint64> characterCount() {
  const std::optional<QString> content = text();
  if (!content) return std::nullopt;
  return content->size();
}

}  // namespace brevio::OwnWindowFocus
