#include "platform/desktop/ClipboardSnapshot.h"

#include "platform/desktop/X11SelectionReader.h"
#include "platform/core/RunAside.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace brevio::Clipboard {
namespace {

constexpr std::chrono::milliseconds kSaveDeadline{1000};

int g_changes[2] = {0, 0};

int& changes(ClipboardMode mode) { return g_changes[mode == ClipboardMode::primary ? 1 : 0]; }

QClipboard::Mode qtMode(ClipboardMode mode) {
  return mode == ClipboardMode::primary ? QClipboard::Selection : QClipboard::Clipboard;
}

QClipboard* clipboard() {
  static QClipboard* watched = nullptr;
  QClipboard* current = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
  if (current && current != watched) {
    watched = current;
    // Our own writes count themselves once; this counts the other programs'.
    QObject::connect(current, &QClipboard::dataChanged, current, [current] {
      if (!current->ownsClipboard()) ++changes(ClipboardMode::clipboard);
    });
    QObject::connect(current, &QClipboard::selectionChanged, current, [current] {
      if (!current->ownsSelection()) ++changes(ClipboardMode::primary);
    });
  }
  return current;
}

}  // namespace

QCoro::Task<ClipboardSnapshot> save(ClipboardMode mode) {
  clipboard();
  QCoro::Task<ClipboardSnapshot> reading = runAside([mode] { return readX11Selection(mode, kSaveDeadline); });
  co_return co_await reading;
}

void restore(const ClipboardSnapshot& snapshot, ClipboardMode mode) {
  QClipboard* board = clipboard();
  if (!board) return;
  board->clear(qtMode(mode));
  ++changes(mode);
  if (snapshot.isEmpty()) return;
  auto* data = new QMimeData;
  for (const auto& [format, bytes] : snapshot.formats) data->setData(format, bytes);
  board->setMimeData(data, qtMode(mode));
}

void writeText(const QString& text, ClipboardMode mode) {
  QClipboard* board = clipboard();
  if (!board) return;
  board->clear(qtMode(mode));
  board->setText(text, qtMode(mode));
  ++changes(mode);
}

void clear(ClipboardMode mode) {
  if (QClipboard* board = clipboard()) board->clear(qtMode(mode));
  ++changes(mode);
}

int changeCount(ClipboardMode mode) {
  clipboard();
  return changes(mode);
}

}  // namespace brevio::Clipboard
