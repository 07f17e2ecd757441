#include "platform/desktop/ClipboardSnapshot.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace brevio::Clipboard {
namespace {

int g_changes = 0;

QClipboard* clipboard() {
  static QClipboard* watched = nullptr;
  QClipboard* current = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
  if (current && current != watched) {
    watched = current;
    // Our own writes count themselves once; this counts the other programs'.
    QObject::connect(current, &QClipboard::dataChanged, current, [current] {
      if (!current->ownsClipboard()) ++g_changes;
    });
  }
  return current;
}

}  // namespace

ClipboardSnapshot snapshot() {
  ClipboardSnapshot saved;
  QClipboard* board = clipboard();
  const QMimeData* data = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
  if (!data) return saved;
  for (const QString& format : data->formats()) {
    const QByteArray bytes = data->data(format);
    if (!bytes.isNull()) saved.formats.append({format, bytes});
  }
  return saved;
}

void restore(const ClipboardSnapshot& snapshot) {
  QClipboard* board = clipboard();
  if (!board) return;
  board->clear(QClipboard::Clipboard);
  ++g_changes;
  if (snapshot.isEmpty()) return;
  auto* data = new QMimeData;
  for (const auto& [format, bytes] : snapshot.formats) data->setData(format, bytes);
  board->setMimeData(data, QClipboard::Clipboard);
}

void writeText(const QString& text) {
  QClipboard* board = clipboard();
  if (!board) return;
  board->clear(QClipboard::Clipboard);
  board->setText(text, QClipboard::Clipboard);
  ++g_changes;
}

void clear() {
  if (QClipboard* board = clipboard()) board->clear(QClipboard::Clipboard);
  ++g_changes;
}

int changeCount() {
  clipboard();
  return g_changes;
}

}  // namespace brevio::Clipboard
