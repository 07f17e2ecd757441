#include "ui/glass/LiquidGlassSurface.h"

#include "ui/glass/LiquidGlassLookStore.h"
#include "ui/glass/LiquidGlassWallpaper.h"

#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace brevio {

namespace {

constexpr int kSettleMs = 120;

}  // namespace

LiquidGlassSurface::LiquidGlassSurface(QWidget* view) : QObject(view), m_view(view) {
  m_settle.setSingleShot(true);
  m_settle.setInterval(kSettleMs);
  connect(&m_settle, &QTimer::timeout, this, &LiquidGlassSurface::bakeWanted);
  // A new look or a new picture: bake again, showing the old one meanwhile.
  // A bake under way was cut from the old picture in the old look, so what
  // it brings back is dropped, and the view asks for its bake anew.
  const auto stale = [this] {
    ++m_generation;
    m_underWay = false;
    m_wanted.reset();
    m_bakedFor.reset();
    if (m_view) m_view->update();
  };
  connect(&LiquidGlassLookStore::shared(), &LiquidGlassLookStore::lookChanged, this, stale);
  connect(&LiquidGlassWallpaper::shared(), &LiquidGlassWallpaper::refreshed, this, stale);
}

std::optional<LiquidGlassBake::Request> LiquidGlassSurface::requestFor(const QRectF& rect,
                                                                       NotchBackgroundSurface surface,
                                                                       double topCornerRadius,
                                                                       double bottomCornerRadius) const {
  if (!m_view || rect.isEmpty()) return std::nullopt;
  QScreen* screen = m_view->screen();
  if (!screen) return std::nullopt;
  const QRectF frame(screen->geometry());
  const QPointF onScreen = QPointF(m_view->mapToGlobal(rect.topLeft().toPoint())) - frame.topLeft();
  return LiquidGlassBake::Request{frame,
                                  QRectF(onScreen, rect.size()),
                                  screen->devicePixelRatio(),
                                  topCornerRadius,
                                  bottomCornerRadius,
                                  surface == NotchBackgroundSurface::floating};
}

void LiquidGlassSurface::watchWindow() {
  QWidget* window = m_view ? m_view->window() : nullptr;
  if (window == m_window) return;
  if (m_window) m_window->removeEventFilter(this);
  m_window = window;
  if (m_window) m_window->installEventFilter(this);
}

bool LiquidGlassSurface::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_window && event->type() == QEvent::Move && m_view) m_view->update();
  return QObject::eventFilter(watched, event);
}

bool LiquidGlassSurface::paint(QPainter& painter, const QRectF& rect, NotchBackgroundSurface surface,
                               double topCornerRadius, double bottomCornerRadius) {
  watchWindow();
  const std::optional<LiquidGlassBake::Request> wanted =
      requestFor(rect, surface, topCornerRadius, bottomCornerRadius);
  if (wanted && wanted != m_bakedFor && wanted != m_wanted) {
    m_wanted = wanted;
    m_settle.start();
  }
  if (m_picture.isNull()) return false;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect, m_picture);
  painter.restore();
  return true;
}

void LiquidGlassSurface::bakeWanted() {
  if (!m_view || !m_wanted) return;
  QScreen* screen = m_view->screen();
  if (!screen) return;
  const LiquidGlassBake::Request request = *m_wanted;
  const int generation = ++m_generation;
  m_underWay = true;
  QPointer<LiquidGlassSurface> self(this);
  LiquidGlassWallpaper::shared().crop(screen, request.rect, [self, request, generation](
                                                                const LiquidGlassWallpaper::Crop& crop) {
    if (!self || generation != self->m_generation) return;
    LiquidGlassBake::bake(crop, request, LiquidGlassLookStore::shared().look(), LiquidGlassBake::Priority::normal,
                          [self, request, generation](const std::optional<LiquidGlassBake::Baked>& baked) {
                            if (!self || generation != self->m_generation) return;
                            self->m_underWay = false;
                            if (!baked) return;
                            self->m_picture = baked->image;
                            self->m_picture.setDevicePixelRatio(request.scale);
                            self->m_bakedFor = request;
                            self->m_wanted.reset();
                            if (self->m_view) self->m_view->update();
                            emit self->baked();
                          });
  });
}

}  // namespace brevio
