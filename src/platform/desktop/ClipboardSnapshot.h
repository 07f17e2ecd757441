#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

namespace brevio {

// Everything the clipboard offers, format by format, so it can be put back
// exactly as it was. Formats whose data cannot be read are left out.
struct ClipboardSnapshot {
  QList<QPair<QString, QByteArray>> formats;
  bool isEmpty() const { return formats.isEmpty(); }
  bool operator==(const ClipboardSnapshot&) const = default;
};

// The clipboard proper (Ctrl+V) or the primary selection (what a terminal's
// Shift+Insert and the middle button paste).
enum class ClipboardMode { clipboard, primary };

// The system clipboard and the primary selection. Main thread, needs the GUI
// application.
namespace Clipboard {
// Read off the interface's thread within about a second, however slowly
// the owner answers.
QCoro::Task<ClipboardSnapshot> save(ClipboardMode mode);
// Empties the selection, then offers every saved format (nothing for an
// empty snapshot).
void restore(const ClipboardSnapshot& snapshot, ClipboardMode mode);
void writeText(const QString& text, ClipboardMode mode);
void clear(ClipboardMode mode);
// Grows with each of our writes and whenever another program takes the
// selection: a count that moved after our write means somebody else wrote.
int changeCount(ClipboardMode mode);
}  // namespace Clipboard

}  // namespace brevio
