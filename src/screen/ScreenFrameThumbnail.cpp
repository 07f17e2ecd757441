#include "screen/ScreenFrameThumbnail.h"

#include "platform/media/HeicImage.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace brevio {

ScreenFrameThumbnail::ScreenFrameThumbnail(const std::optional<QString>& file, double width, QWidget* parent)
    : QWidget(parent), m_file(file) {
  setFixedSize(int(std::lround(width)), int(std::lround(width * 0.625)));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

const QImage& ScreenFrameThumbnail::image() const {
  if (m_decoded) return m_image;
  m_decoded = true;
  if (!m_file) return m_image;
  // Kept near the size shown, not at the size of the screen.
  m_image = readPicture(*m_file, size() * 2);
  return m_image;
}

void ScreenFrameThumbnail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintFramedPicture(painter, QRectF(rect()), image(), 5, true, this);
}

void paintFramedPicture(QPainter& painter, const QRectF& rect, const QImage& image, double radius, bool fill,
                        const QWidget* widget) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QRectF shape = rect;
  if (!image.isNull() && !fill) {
    // Fitted: the frame hugs the picture, centred in the space given.
    const QSizeF fitted = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatio);
    shape = QRectF(rect.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
  } else if (image.isNull() && !fill) {
    const QSizeF placeholder = QSizeF(1.6, 1).scaled(rect.size(), Qt::KeepAspectRatio);
    shape = QRectF(rect.center() - QPointF(placeholder.width() / 2, placeholder.height() / 2), placeholder);
  }
  QPainterPath clip;
  clip.addRoundedRect(shape, radius, radius);
  if (image.isNull()) {
    painter.fillPath(clip, Theme::ink04().resolve(widget));
  } else {
    painter.setClipPath(clip);
    QSizeF drawn = QSizeF(image.size()).scaled(shape.size(), fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target(shape.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
    painter.drawImage(target, image);
    painter.setClipping(false);
  }
  painter.setPen(QPen(Theme::ink12().resolve(widget), 1));
  painter.setBrush(Qt::NoBrush);
  const QRectF inner = shape.adjusted(0.5, 0.5, -0.5, -0.5);
  painter.drawRoundedRect(inner, std::max(0.0, radius - 0.5), std::max(0.0, radius - 0.5));
  painter.restore();
}

}  // namespace brevio
