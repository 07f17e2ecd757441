#pragma once

#include <QObject>
#include <QSet>
#include <QTextObjectInterface>

#include <functional>

class QImage;

namespace brevio {

// Draws a file attached to a note inside the editor text: a card with a
// preview of the file (made off the main thread, see NoteThumbnailCache) or
// its icon until one arrives, and the file's name under it.
class NoteFileChip : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)

 public:
  static constexpr double kWidth = 148;
  static constexpr double kHeight = 230;
  static constexpr double kCardHeight = 209;

  // `vaultRoot` tells the notes folder the editor shows, whose files alone
  // get a preview.
  NoteFileChip(std::function<QString()> vaultRoot, QObject* parent)
      : QObject(parent), m_vaultRoot(std::move(vaultRoot)) {}

  QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
  void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                  const QTextFormat& format) override;

  // Where a preview of `size` goes on a card: scaled to fit, centred across
  // and flush with the card's top.
  static QRectF previewRect(const QRectF& card, const QSizeF& size);

 private:
  // Files whose preview this editor asked for, so each paint does not ask again.
  QSet<QString> m_asked;
  std::function<QString()> m_vaultRoot;
};

}  // namespace brevio
