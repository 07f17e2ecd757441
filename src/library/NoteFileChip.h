#pragma once

#include <QObject>
#include <QTextObjectInterface>

namespace brevio {

// Draws a file attached to a note inside the editor text: a small rounded
// chip with the file's icon and its name.
class NoteFileChip : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)

 public:
  using QObject::QObject;

  QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
  void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                  const QTextFormat& format) override;
};

}  // namespace brevio
