#include "library/NoteFileChip.h"

#include "library/NoteBlockKind.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QUrl>

namespace brevio {
namespace {

constexpr double kHeight = 24;
constexpr double kIcon = 16;
constexpr double kMaxLabel = 220;

QFont chipFont() { return Theme::systemFont(12); }

}  // namespace

QSizeF NoteFileChip::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
  const double label = std::min(kMaxLabel, QFontMetricsF(chipFont()).horizontalAdvance(format.stringProperty(NoteKeys::label)));
  return {8 + kIcon + 6 + label + 10, kHeight};
}

void NoteFileChip::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QColor ink = QApplication::palette().color(QPalette::Text);
  QColor fill = ink;
  fill.setAlphaF(0.07);
  QColor edge = ink;
  edge.setAlphaF(0.12);
  const QRectF chip = rect.adjusted(0.5, 1.5, -0.5, -1.5);
  painter->setPen(QPen(edge, 0.5));
  painter->setBrush(fill);
  painter->drawRoundedRect(chip, 6, 6);
  const QString file = QUrl(format.stringProperty(NoteKeys::fileURL)).toLocalFile();
  QIcon icon = QFileInfo::exists(file) ? QFileIconProvider().icon(QFileInfo(file)) : QIcon();
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  icon.paint(painter, QRectF(chip.left() + 8, chip.center().y() - kIcon / 2, kIcon, kIcon).toRect());
  painter->setFont(chipFont());
  painter->setPen(ink);
  const double textLeft = chip.left() + 8 + kIcon + 6;
  const QRectF text(textLeft, chip.top(), chip.right() - 8 - textLeft, chip.height());
  painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetricsF(chipFont()).elidedText(format.stringProperty(NoteKeys::label), Qt::ElideMiddle,
                                                         text.width()));
  painter->restore();
}

}  // namespace brevio
