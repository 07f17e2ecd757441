#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace brevio {

// Everything the clipboard offers, format by format, so it can be put back
// exactly as it was. Formats whose data cannot be read are left out.
struct ClipboardSnapshot {
  QList<QPair<QString, QByteArray>> formats;
  bool isEmpty() const { return formats.isEmpty(); }
  bool operator==(const ClipboardSnapshot&) const = default;
};

// The system clipboard (not the primary selection). Main thread, needs the
// GUI application.
namespace Clipboard {
ClipboardSnapshot snapshot();
// Empties the clipboard, then offers every saved format (nothing for an
// empty snapshot).
void restore(const ClipboardSnapshot& snapshot);
void writeText(const QString& text);
void clear();
// Grows with each of our writes and whenever another program takes the
// clipboard: a count that moved after our write means somebody else wrote.
int changeCount();
}  // namespace Clipboard

}  // namespace brevio
