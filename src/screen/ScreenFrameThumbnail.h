#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace brevio {

// A small framed picture of one screen frame, width x (width x 0.625),
// filled edge to edge (cropped, never stretched). The file is decoded the
// first time the thumbnail is drawn, so a long list decodes only the rows
// that come into view; a file that cannot be read shows a faint plain fill.
class ScreenFrameThumbnail : public QWidget {
  Q_OBJECT

 public:
  ScreenFrameThumbnail(const std::optional<QString>& file, double width, QWidget* parent = nullptr);

  // The decoded picture; null when there is none or it cannot be read.
  const QImage& image() const;
  bool isDecoded() const { return m_decoded; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QString> m_file;
  mutable QImage m_image;
  mutable bool m_decoded = false;
};

// Draws `image` into `rect` clipped to a rounded rectangle of `radius`, with
// a 1-pt hairline inside its edge; without an image, a faint plain fill.
// `fill` scales the picture to cover the rect (cropping), else to fit in it.
void paintFramedPicture(QPainter& painter, const QRectF& rect, const QImage& image, double radius, bool fill,
                        const QWidget* widget);

}  // namespace brevio
