#include "library/editor/NoteFileChip.h"

#include "ui/NoteBlockKind.h"
#include "library/editor/NoteThumbnailCache.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyle>
#include <QUrl>

namespace brevio {
namespace {

constexpr double kIcon = 40;
constexpr double kLabelHeight = 14;

QIcon fileIcon(const QString& file) {
  // Told by the name alone: the file may be a FIFO or lead outside the notes
  // folder, and is not opened for its icon.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension);
  QIcon icon = file.isEmpty() ? QIcon() : QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  return icon;
}

}  // namespace

QSizeF NoteFileChip::intrinsicSize(QTextDocument*, int, const QTextFormat&) { return {kWidth, kHeight}; }

QRectF NoteFileChip::previewRect(const QRectF& card, const QSizeF& size) {
  if (size.isEmpty()) return {};
  const double scale = std::min(card.height() / size.height(), card.width() / size.width());
  const double w = size.width() * scale;
  const double h = size.height() * scale;
  return {card.center().x() - w / 2, card.top(), w, h};
}

void NoteFileChip::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) {
  const QString file = QUrl(format.stringProperty(NoteKeys::fileURL)).toLocalFile();
  std::optional<QImage> preview = file.isEmpty() ? std::nullopt : NoteThumbnailCache::shared().thumbnail(file);
  if (!preview && !file.isEmpty() && !m_asked.contains(file)) {
    m_asked.insert(file);
    const double scale = painter->device() ? painter->device()->devicePixelRatioF() : 2.0;
    NoteThumbnailCache::shared().request(file, m_vaultRoot ? m_vaultRoot() : QString(),
                                         (QSizeF(kWidth, kCardHeight) * scale).toSize());
  }

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF card = QRectF(rect.left(), rect.top(), kWidth, kCardHeight).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath outline;
  outline.addRoundedRect(card, 5, 5);
  // A soft shadow one point below the card, then the white card over it.
  for (int ring = 3; ring >= 1; --ring) {
    QPainterPath shadow;
    shadow.addRoundedRect(card.adjusted(-ring, -ring + 1, ring, ring + 1), 5 + ring, 5 + ring);
    painter->fillPath(shadow, QColor(0, 0, 0, 10));
  }
  painter->fillPath(outline, Qt::white);
  if (preview && !preview->isNull()) {
    painter->setClipPath(outline);
    painter->drawImage(previewRect(card, preview->deviceIndependentSize()), *preview);
    painter->setClipping(false);
  } else {
    fileIcon(file).paint(painter, QRectF(card.center().x() - kIcon / 2, card.center().y() - kIcon / 2, kIcon, kIcon).toRect());
  }
  painter->setPen(QPen(QColor(0, 0, 0, 36), 1));
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(outline);

  const QFont font = Theme::systemFont(11);
  painter->setFont(font);
  painter->setPen(QApplication::palette().color(QPalette::PlaceholderText));
  const QRectF strip(rect.left(), rect.top() + kHeight - kLabelHeight, kWidth, kLabelHeight);
  painter->drawText(strip, Qt::AlignCenter,
                    QFontMetricsF(font).elidedText(format.stringProperty(NoteKeys::label), Qt::ElideMiddle, kWidth));
  painter->restore();
}

}  // namespace brevio
