#include "onboarding/announce/LoopingVideo.h"

#include "platform/core/Clock.h"

#include <QPainter>

#include <cmath>

namespace brevio {

LoopingVideo::LoopingVideo(const DrawnFilm& film, bool once, QWidget* parent)
    : AnnounceStage(parent), m_film(film), m_once(once), m_startedAt(Clock::shared().monotonic()) {
  setObjectName(QStringLiteral("loopingVideo"));
}

LoopingVideo::~LoopingVideo() = default;

double LoopingVideo::position() const {
  const double elapsed = std::chrono::duration<double>(Clock::shared().monotonic() - m_startedAt).count();
  if (!(m_film.length > 0)) return 0;
  if (m_once) return std::min(elapsed, m_film.length);
  return std::fmod(elapsed, m_film.length);
}

void LoopingVideo::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  painter.setClipPath(clipPath());
  // Fill the stage with the canvas's proportions kept, centred.
  const QSizeF canvas = artCanvasSize();
  const double scale = std::max(width() / canvas.width(), height() / canvas.height());
  painter.translate(width() / 2.0, height() / 2.0);
  painter.scale(scale, scale);
  painter.translate(-canvas.width() / 2, -canvas.height() / 2);
  m_film.paint(painter, position());
}

void LoopingVideo::showEvent(QShowEvent* event) {
  AnnounceStage::showEvent(event);
  if (m_once && position() >= m_film.length) return;
  if (!m_ticker) m_ticker = Clock::shared().schedule(frameInterval, [this] { step(); }, frameInterval);
}

void LoopingVideo::hideEvent(QHideEvent* event) {
  AnnounceStage::hideEvent(event);
  stop();
}

void LoopingVideo::step() {
  update();
  if (m_once && position() >= m_film.length) stop();
}

void LoopingVideo::stop() { m_ticker.reset(); }

}  // namespace brevio
