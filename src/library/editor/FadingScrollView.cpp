#include "library/editor/FadingScrollView.h"

#include "ui/UiEnvironment.h"

#include <QAbstractScrollArea>
#include <QGraphicsEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>

namespace brevio {
namespace {

// Draws the viewport through a vertical alpha ramp; the stops follow the
// viewport's height at every paint, so resizing needs no bookkeeping.
class FadeMaskEffect : public QGraphicsEffect {
 public:
  FadeMaskEffect(QWidget* viewport, double top, double bottom)
      : QGraphicsEffect(viewport), m_viewport(viewport), m_top(top), m_bottom(bottom) {}

 protected:
  void draw(QPainter* painter) override {
    QPoint offset;
    QPixmap content = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (content.isNull()) return;
    const double height = content.height() / content.devicePixelRatio();
    const auto stops = FadingScrollView::fadeStops(height, m_top, m_bottom);
    if (stops && !(m_viewport && UiEnvironment::screenshotSolid(m_viewport))) {
      QPainter mask(&content);
      mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      QLinearGradient ramp(0, 0, 0, height);
      ramp.setColorAt((*stops)[0], Qt::transparent);
      ramp.setColorAt((*stops)[1], Qt::black);
      ramp.setColorAt((*stops)[2], Qt::black);
      ramp.setColorAt((*stops)[3], Qt::transparent);
      mask.fillRect(QRectF(0, 0, content.width() / content.devicePixelRatio(), height), ramp);
    }
    painter->drawPixmap(offset, content);
  }

 private:
  QPointer<QWidget> m_viewport;
  double m_top;
  double m_bottom;
};

}  // namespace

FadingScrollView::FadingScrollView(QAbstractScrollArea* area) : QObject(area), m_area(area) {}

std::optional<std::array<double, 4>> FadingScrollView::fadeStops(double height, double top, double bottom) {
  if ((top <= 0 && bottom <= 0) || height <= 0) return std::nullopt;
  const double t = (top > 0 ? std::min(top, height) : 0) / height;
  const double b = 1 - (bottom > 0 ? std::min(bottom, height) : 0) / height;
  return std::array<double, 4>{0, t, std::max(t, b), 1};
}

void FadingScrollView::configure(bool fadeEnabled, double top, double bottom) {
  if (fadeEnabled == m_fadeEnabled && top == m_top && bottom == m_bottom && (hasMask() || !fadeEnabled)) return;
  m_fadeEnabled = fadeEnabled;
  m_top = top;
  m_bottom = bottom;
  updateFadeMask();
}

bool FadingScrollView::hasMask() const {
  return dynamic_cast<FadeMaskEffect*>(m_area->viewport()->graphicsEffect()) != nullptr;
}

void FadingScrollView::updateFadeMask() {
  QWidget* viewport = m_area->viewport();
  if (!m_fadeEnabled || (m_top <= 0 && m_bottom <= 0)) {
    if (hasMask()) viewport->setGraphicsEffect(nullptr);
    return;
  }
  viewport->setGraphicsEffect(new FadeMaskEffect(viewport, m_top, m_bottom));
}

}  // namespace brevio
